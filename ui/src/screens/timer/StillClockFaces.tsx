// The clock faces as plain drawings: shown until the animated face is live, and with reduced motion.
import { dialTime, type ClockFaceId, type ClockReading } from '../faces/clockState';

interface FaceProps {
  reading: ClockReading;
  seconds: number;
  running: boolean;
}

function Digital({ reading: r, seconds, running }: FaceProps) {
  return (
    <div className="tl-face-digital">
      <span className="tl-face-status" data-running={running || undefined}>
        {r.status}
      </span>
      <span className="tl-face-big">
        <span data-dim={seconds < 3600 || undefined}>{r.hh}</span>:<span data-dim={seconds < 60 || undefined}>{r.mm}</span>:
        <span data-dim={(seconds === 0 && !running) || undefined}>{r.ss}</span>
      </span>
    </div>
  );
}

function FlipCard({ value, label, running }: { value: string; label: string; running: boolean }) {
  return (
    <span className="tl-flip-card">
      <span className="tl-flip-digits" key={running ? value : 'still'} data-flip={running || undefined}>
        {value}
      </span>
      <span className="tl-flip-label">{label}</span>
    </span>
  );
}

function Flip({ reading: r, running }: FaceProps) {
  return (
    <div className="tl-face-flip">
      <FlipCard value={r.hh} label="Hours" running={running} />
      <FlipCard value={r.mm} label="Min" running={running} />
      <FlipCard value={r.ss} label="Sec" running={running} />
    </div>
  );
}

const handEnd = (a: number, len: number) => ({ x2: 50 + Math.sin(a) * len, y2: 50 - Math.cos(a) * len });

function Analog({ reading: r }: FaceProps) {
  return (
    <div className="tl-face-analog">
      <svg viewBox="0 0 100 100" aria-hidden="true" focusable="false">
        <circle cx="50" cy="50" r="46" className="tl-analog-dial" />
        {Array.from({ length: 12 }, (_, k) => {
          const a = (k / 12) * Math.PI * 2;
          return <line key={k} x1={50 + Math.sin(a) * 38} y1={50 - Math.cos(a) * 38} x2={50 + Math.sin(a) * 43} y2={50 - Math.cos(a) * 43} className="tl-analog-tick" />;
        })}
        <line x1="50" y1="50" {...handEnd(r.hourA, 22)} className="tl-analog-hour" />
        <line x1="50" y1="50" {...handEnd(r.minA, 32)} className="tl-analog-min" />
        <line x1="50" y1="50" {...handEnd(r.secA, 38)} className="tl-analog-sec" />
        <circle cx="50" cy="50" r="3" className="tl-analog-pin" />
      </svg>
      <span className="tl-face-mid">
        {r.hh}:{r.mm}:{r.ss}
      </span>
    </div>
  );
}

function Aura({ reading: r, running }: FaceProps) {
  return (
    <div className="tl-face-aura" data-running={running || undefined}>
      <span className="tl-face-big">
        {r.hh}:{r.mm}
      </span>
      <span className="tl-face-small">{r.ss} s</span>
    </div>
  );
}

function Dial({ reading: r, running }: FaceProps) {
  const R = 40;
  const c = 2 * Math.PI * R;
  return (
    <div className="tl-face-dial">
      <svg viewBox="0 0 100 100" aria-hidden="true" focusable="false">
        <circle cx="50" cy="50" r="48" fill="#111216" />
        <circle cx="50" cy="50" r={R} fill="none" stroke="#2e3138" strokeWidth="6" />
        <circle
          cx="50"
          cy="50"
          r={R}
          fill="none"
          className="tl-dial-ring"
          strokeWidth="6"
          strokeLinecap="round"
          strokeDasharray={c}
          strokeDashoffset={c * (1 - r.secT)}
          transform="rotate(-90 50 50)"
        />
        <text x="50" y="48" textAnchor="middle" className="tl-dial-time">
          {dialTime(r.hh, r.mm, r.ss)}
        </text>
        <text x="50" y="63" textAnchor="middle" className="tl-dial-label">
          {running ? 'Tracking' : 'Awaiting'}
        </text>
      </svg>
    </div>
  );
}

const kFaces: Record<ClockFaceId, (p: FaceProps) => React.JSX.Element> = { digital: Digital, flip: Flip, analog: Analog, aura: Aura, dial: Dial };

export function StillClockFace({ face, ...props }: FaceProps & { face: ClockFaceId }) {
  const Face = kFaces[face];
  return <Face {...props} />;
}
