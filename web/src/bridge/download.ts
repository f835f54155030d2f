/**
 * Saves a blob the engine produced under `name`. The engine serves it from `GET /blob/<id>` as an
 * attachment; the browser (or the desktop host's download handler) does the saving.
 */
export function downloadBlob(id: string, name: string): void {
  const link = document.createElement('a');
  link.href = `/blob/${encodeURIComponent(id)}`;
  link.download = name;
  link.rel = 'noopener';
  link.style.display = 'none';
  document.body.appendChild(link);
  link.click();
  link.remove();
}
