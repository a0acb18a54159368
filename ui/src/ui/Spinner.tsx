export function Spinner({ label }: { label?: string }) {
  return <span className="tl-spinner" role="progressbar" aria-label={label ?? 'Loading'} />;
}
