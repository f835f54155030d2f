const FIELDS = 'input, textarea, select, [contenteditable=""], [contenteditable="true"]';

/** Whether a key press belongs to a field (and, with `dialogs`, to anything inside a dialog). */
export function isTyping(target: EventTarget | null, dialogs = false): boolean {
  const element = target as HTMLElement | null;
  if (!element || typeof element.closest !== 'function') return false;
  return !!element.closest(dialogs ? `${FIELDS}, [role="dialog"]` : FIELDS);
}
