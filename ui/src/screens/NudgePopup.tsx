// The reminder pop-up's own view, loaded as its own chunk.
import { useEffect, useRef } from 'react';
import { invokeQuietly } from '../bridge/native';
import { MascotView } from '../mascot/MascotView';

const kReadyAtLatestMs = 1500;

export default function NudgePopup() {
  const reported = useRef(false);
  const ready = () => {
    if (reported.current) return;
    reported.current = true;
    invokeQuietly('nudge_ready');
  };
  useEffect(() => {
    const t = setTimeout(ready, kReadyAtLatestMs);
    return () => clearTimeout(t);
  }, []);

  return (
    <div className="tl-nudge-card" data-screen="nudge">
      <button type="button" className="tl-nudge-main" onClick={() => invokeQuietly('nudge_open')}>
        <MascotView mood="alert" className="tl-nudge-mascot" onReady={ready} />
        <span className="tl-nudge-text">
          <strong>No timer running</strong>
          <span>You've been working a while. Tap to start one.</span>
        </span>
      </button>
      <button type="button" className="tl-nudge-close" onClick={() => invokeQuietly('nudge_close')}>
        Not now
      </button>
    </div>
  );
}
