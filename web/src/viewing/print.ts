import { renderUrl } from './pageGeometry';

/**
 * Pixels per point for printed pages: 144 dpi, sharp on paper; long documents print at 90 dpi so
 * that hundreds of page images stay within the web view's memory.
 */
export function printScale(pageCount: number): number {
  return pageCount <= 50 ? 2 : 1.25;
}
export const PRINT_ROOT_ID = 'kelvra-print-root';
export const PRINTING_CLASS = 'kelvra-printing';

let printing = false;

/**
 * Prints every page of the document through the web view. The on-screen column only holds the
 * pages near the view, so printing builds its own list of page images, waits for them, prints,
 * and removes them again.
 */
export async function printDocument(docId: string, pageCount: number): Promise<void> {
  if (printing || pageCount <= 0) return;
  printing = true;
  const root = document.createElement('div');
  root.id = PRINT_ROOT_ID;
  const loads: Array<Promise<void>> = [];
  for (let page = 1; page <= pageCount; page += 1) {
    const image = new Image();
    image.alt = `Page ${page}`;
    loads.push(
      new Promise<void>((resolve) => {
        image.onload = () => resolve();
        image.onerror = () => resolve();
      }),
    );
    image.src = renderUrl(docId, page, printScale(pageCount));
    root.appendChild(image);
  }
  document.body.appendChild(root);
  const cleanUp = () => {
    document.documentElement.classList.remove(PRINTING_CLASS);
    root.remove();
    printing = false;
  };
  try {
    await Promise.all(loads);
    document.documentElement.classList.add(PRINTING_CLASS);
    window.addEventListener('afterprint', cleanUp, { once: true });
    window.print();
  } catch (error) {
    console.error('[viewer] Printing failed:', error);
    cleanUp();
  }
}
