import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError, kUnauthorizedEvent, kUnexpectedAnswer, serviceCall, serviceData } from './api';
import { fakeBridge, installPage } from '../testing/fakes';

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

function answering(answer: () => unknown) {
  const fake = fakeBridge({ api_request: () => answer() });
  const page = installPage(fake.bridge);
  return { ...fake, ...page };
}

describe('serviceCall', () => {
  it('sends method, path and body through api_request', async () => {
    const { calls } = answering(() => ({ status: 200, body: '{"data":1}' }));
    await serviceCall('/workspaces/a%2Fb', { method: 'POST', body: { x: 1 } });
    await serviceCall('/workspaces');
    expect(calls.map((c) => c.args)).toEqual([
      { method: 'POST', path: '/workspaces/a%2Fb', body: { x: 1 } },
      { method: 'GET', path: '/workspaces', body: null },
    ]);
  });

  it.each([
    ['2xx JSON', { status: 200, body: '{"data":[1]}' }, { data: [1] }],
    ['204 empty', { status: 204, body: '' }, undefined],
    ['200 blank', { status: 200, body: '  \n' }, undefined],
  ])('answers the body of %s', async (_name, answer, expected) => {
    answering(() => answer);
    await expect(serviceCall('/x')).resolves.toEqual(expected);
  });

  it.each([
    ['2xx HTML', { status: 200, body: '<html>oops</html>' }, 200, kUnexpectedAnswer, undefined],
    ['error with message and code', { status: 409, body: '{"message":"Pick a section","error":"SECTION_REQUIRED"}' }, 409, 'Pick a section', 'SECTION_REQUIRED'],
    ['error without message', { status: 500, body: '{"error":42}' }, 500, 'Request failed with status 500', undefined],
    ['error with empty message', { status: 400, body: '{"message":""}' }, 400, 'Request failed with status 400', undefined],
    ['error that is HTML', { status: 502, body: '<h1>Bad gateway</h1>' }, 502, 'Request failed with status 502', undefined],
    ['a non-answer from the bridge', 'weird', 0, kUnexpectedAnswer, undefined],
  ])('fails with ApiError for %s', async (_name, answer, status, message, code) => {
    answering(() => answer);
    const err = await serviceCall('/x').catch((e: unknown) => e);
    expect(err).toBeInstanceOf(ApiError);
    expect(err).toMatchObject({ name: 'ApiError', statusCode: status, message, code });
  });

  it.each([
    ['a text', () => Promise.reject('Could not reach Trellion. Check your connection.'), 'Could not reach Trellion. Check your connection.'],
    ['an Error', () => Promise.reject(new Error('boom')), 'boom'],
    ['anything else', () => Promise.reject({}), 'Network error'],
  ])('turns a failed invoke with %s into status 0', async (_name, fail, message) => {
    answering(fail);
    await expect(serviceCall('/x')).rejects.toMatchObject({ statusCode: 0, message });
  });

  it('raises the unauthorized event on 401 only', async () => {
    const { win, handlers } = answering(() => ({ status: 401, body: '{"message":"Sign in again"}' }));
    const heard = vi.fn();
    win.addEventListener(kUnauthorizedEvent, heard);
    await expect(serviceCall('/x')).rejects.toMatchObject({ statusCode: 401, message: 'Sign in again' });
    expect(heard).toHaveBeenCalledTimes(1);

    handlers.api_request = () => ({ status: 403, body: '' });
    await expect(serviceCall('/x')).rejects.toMatchObject({ statusCode: 403 });
    expect(heard).toHaveBeenCalledTimes(1);
  });

  it('serviceData refuses an empty answer where data is expected', async () => {
    answering(() => ({ status: 200, body: '' }));
    await expect(serviceData('/x')).rejects.toMatchObject({ statusCode: 200, message: kUnexpectedAnswer });
  });
});
