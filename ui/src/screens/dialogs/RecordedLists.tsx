// What Trellion records, shown before the first timer and in the settings.
import { openAddress } from '../../bridge/native';
import { loadAppEnvironment } from '../../service/environment';

const kExamplePage = 'https://example.com/docs/setup?step=2';

const kLists: Array<{ heading: string; items: string[] }> = [
  {
    heading: 'While your timer runs',
    items: [
      'Which app is in front, and for how long.',
      'The title of its window. For an editor that is usually the name of the file you have open; for a browser it is the title of the tab.',
      `For a browser tab, the address of the page it is on, in full, such as ${kExamplePage}, including anything after a question mark. Only web addresses: not files on your computer, and not the browser's own settings pages.`,
      'How long since you last touched the keyboard or mouse, so the timer can stop itself after ten idle minutes and ask, when you are back, whether that time was work. Not what you typed.',
    ],
  },
  {
    heading: 'Never',
    items: [
      'Anything while the timer is stopped. While it is stopped the app only notices whether you are using the keyboard or mouse, to remind you to start a timer (you can turn this off in Settings), and when you open it, looks once at the window in front to suggest a task; neither is kept or sent.',
      'What you type, or your clipboard.',
      'Screenshots or recordings of your screen. On a Mac the app asks for the Screen Recording permission because that is how macOS lets an app read window titles; it takes no image.',
      'The contents of your files, your code, or your repositories.',
    ],
  },
  {
    heading: 'Only if you give it',
    items: [
      'A note you write when you stop a timer. It is kept with that session; you see it, and so can the workspace\'s owner and anyone the owner has allowed to see file and tab names.',
      'A mood check-in: how the day feels, and a line about it if you add one. Kept with the day and shown only to you.',
    ],
  },
  {
    heading: 'Who sees it',
    items: [
      "You see all of your own. People your workspace has allowed can see other people's time and which apps it was in; the names of files and tabs, and the addresses of pages, are shown only to the workspace's owner and to anyone the owner has specifically allowed.",
    ],
  },
];

/** `scrolls`: the lists sit in their own scrolling region (the recording notice), reachable by keyboard. */
export function RecordedLists({ scrolls = false }: { scrolls?: boolean }) {
  return (
    <div className="tl-recorded" {...(scrolls ? { tabIndex: 0, role: 'region', 'aria-label': 'What Trellion records' } : {})}>
      {kLists.map((l) => (
        <section key={l.heading} aria-label={l.heading}>
          <h3 className="tl-smallcaps">{l.heading}</h3>
          <ul>
            {l.items.map((item) => (
              <li key={item}>{item}</li>
            ))}
          </ul>
        </section>
      ))}
    </div>
  );
}

/** The service's privacy page: on the service's own site, whose address the live channel's base gives. */
export async function openPrivacyPolicy(): Promise<void> {
  try {
    const { wsBase } = await loadAppEnvironment();
    const site = new URL(wsBase.replace(/^ws/, 'http'));
    await openAddress(`${site.origin}/privacy`);
  } catch (err) {
    console.warn('[Settings] could not open the privacy policy:', err);
  }
}

export function PrivacyLink() {
  return (
    <button type="button" className="tl-link" onClick={() => void openPrivacyPolicy()}>
      Read the privacy policy
    </button>
  );
}
