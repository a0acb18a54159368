import { kSystemChoice, kThemes, themeById, type ThemeMode } from './themes';
import { useThemeStore } from './store';

function Swatch({ colours }: { colours: readonly string[] }) {
  return (
    <span className="tl-swatch" aria-hidden="true">
      {colours.map((c, i) => (
        <span key={i} style={{ background: c }} />
      ))}
    </span>
  );
}

const ink = themeById('dark')!.swatch;
const paper = themeById('light')!.swatch;

/** A radio group in two columns: System first, then every theme in table order. */
export function ThemePicker() {
  const mode = useThemeStore((s) => s.mode);
  const setMode = useThemeStore((s) => s.setMode);
  const choices: Array<{ id: ThemeMode; name: string; hint: string; swatch: readonly string[] }> = [
    { id: 'system', name: kSystemChoice.name, hint: kSystemChoice.hint, swatch: [ink[0], ink[2], paper[0], paper[2]] },
    ...kThemes.map((t) => ({ id: t.id, name: t.name, hint: t.hint, swatch: t.swatch })),
  ];
  return (
    <div className="tl-theme-picker" role="radiogroup" aria-label="Theme">
      {choices.map((c) => (
        <label key={c.id} className="tl-theme-choice" title={c.hint} data-checked={mode === c.id || undefined}>
          <input type="radio" name="tl-theme" value={c.id} checked={mode === c.id} onChange={() => setMode(c.id)} />
          <Swatch colours={c.swatch} />
          <span className="tl-theme-name">{c.name}</span>
        </label>
      ))}
    </div>
  );
}
