// The user's picture as a 42-pixel circle, or the initials when there is none or it cannot be loaded.
import { useState } from 'react';
import { initials } from '../format';

export function Avatar({ image, name }: { image?: string | null; name?: string | null }) {
  // The address that failed to load; another address is tried again.
  const [failed, setFailed] = useState<string | null>(null);
  if (image && image !== failed) {
    return <img className="tl-avatar" src={image} alt="" width={42} height={42} onError={() => setFailed(image)} />;
  }
  return (
    <span className="tl-avatar" aria-hidden="true">
      {initials(name)}
    </span>
  );
}
