import '@fontsource/inter/400.css';
import '@fontsource/inter/500.css';
import '@fontsource/inter/600.css';
import '@fontsource/inter/700.css';
import { bootstrap } from './shell/bootstrap';

const root = document.getElementById('root');
if (root) {
  bootstrap(root).catch((error: unknown) => {
    console.error('[kelvra] Start-up failed:', error);
    const message = document.createElement('pre');
    message.setAttribute('role', 'alert');
    message.style.cssText = 'margin:2rem;font:14px/1.5 system-ui,sans-serif;white-space:pre-wrap';
    message.textContent = error instanceof Error ? error.message : String(error);
    root.replaceChildren(message);
  });
}
