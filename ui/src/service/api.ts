// The one road to the service: every request goes through the native `api_request`,
// which adds the stored token and the service's address.
import { errorText, invoke } from '../bridge/native';

export class ApiError extends Error {
  override name = 'ApiError';
  readonly statusCode: number;
  readonly code?: string;

  constructor(statusCode: number, message: string, code?: string) {
    super(message);
    this.statusCode = statusCode;
    if (code !== undefined) this.code = code;
  }
}

export const kUnexpectedAnswer = 'Unexpected answer from Trellion.';
export const kUnauthorizedEvent = 'brannovale:unauthorized';

export interface ServiceCallOptions {
  method?: string;
  body?: unknown;
}

interface ApiResponse {
  status: number;
  body: string;
}

// Node (unit tests) has no window; the page's own events still need somewhere to go.
const fallbackTarget = new EventTarget();
function pageTarget(): EventTarget {
  const w = (globalThis as { window?: EventTarget }).window;
  return w && typeof w.dispatchEvent === 'function' ? w : fallbackTarget;
}

export function onUnauthorized(handler: () => void): () => void {
  const target = pageTarget();
  target.addEventListener(kUnauthorizedEvent, handler);
  return () => target.removeEventListener(kUnauthorizedEvent, handler);
}

function isApiResponse(v: unknown): v is ApiResponse {
  return typeof v === 'object' && v !== null && typeof (v as ApiResponse).status === 'number';
}

/** Answers the parsed JSON body, or undefined when the body is empty. Fails with `ApiError`. */
export async function serviceCall<T = unknown>(path: string, options: ServiceCallOptions = {}): Promise<T | undefined> {
  return (await request<T>(path, options)).value;
}

/** Like `serviceCall`, for callers that need an answer: an empty or non-object body is an `ApiError`. */
export async function serviceData<T extends object>(path: string, options: ServiceCallOptions = {}): Promise<T> {
  const { status, value } = await request<T>(path, options);
  if (typeof value !== 'object' || value === null) throw new ApiError(status, kUnexpectedAnswer);
  return value;
}

async function request<T>(path: string, options: ServiceCallOptions): Promise<{ status: number; value: T | undefined }> {
  const method = options.method ?? 'GET';
  console.log(`[API] ${method} ${path}`);

  let answer: unknown;
  try {
    answer = await invoke('api_request', { method, path, body: options.body ?? null });
  } catch (err) {
    const text = errorText(err, 'Network error');
    console.error(`[API] ${method} ${path} -> Error:`, text);
    throw new ApiError(0, text);
  }
  if (!isApiResponse(answer)) {
    console.error(`[API] ${method} ${path} -> Error:`, kUnexpectedAnswer);
    throw new ApiError(0, kUnexpectedAnswer);
  }

  const { status } = answer;
  const body = typeof answer.body === 'string' ? answer.body : '';
  if (status < 200 || status > 299) {
    let message = `Request failed with status ${status}`;
    let code: string | undefined;
    try {
      const parsed: unknown = JSON.parse(body);
      if (typeof parsed === 'object' && parsed !== null) {
        const m = (parsed as { message?: unknown }).message;
        const e = (parsed as { error?: unknown }).error;
        if (typeof m === 'string' && m !== '') message = m;
        if (typeof e === 'string') code = e;
      }
    } catch {
      // Not JSON: keep the generic message.
    }
    console.error(`[API] ${method} ${path} -> ${status}:`, message);
    if (status === 401) pageTarget().dispatchEvent(new Event(kUnauthorizedEvent));
    throw new ApiError(status, message, code);
  }

  if (body.trim() === '') return { status, value: undefined };
  try {
    return { status, value: JSON.parse(body) as T };
  } catch {
    console.error(`[API] ${method} ${path} -> ${status}:`, kUnexpectedAnswer);
    throw new ApiError(status, kUnexpectedAnswer);
  }
}

/** A path segment or query value from an id, code or ticket. */
export const seg = (value: string | number): string => encodeURIComponent(String(value));
