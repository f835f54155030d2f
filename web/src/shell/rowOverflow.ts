/** One control of a button row, as measured. */
export interface RowItem {
  key: string;
  width: number;
}

/**
 * Which controls of a one-line row move into its "More" menu so that the rest fits `available`
 * pixels: none when everything fits; otherwise controls leave in `collapseOrder` (least used
 * first) until the remaining ones, the gaps between them and the menu button fit. Controls not in
 * `collapseOrder` always stay. Returns the keys that leave, in `collapseOrder`.
 */
export function collapsedItems(
  items: readonly RowItem[],
  available: number,
  gap: number,
  moreWidth: number,
  collapseOrder: readonly string[],
): string[] {
  const rowWidth = (row: readonly RowItem[]) => row.reduce((sum, item) => sum + item.width, 0) + gap * Math.max(0, row.length - 1);
  if (rowWidth(items) <= available) return [];
  let row = [...items];
  const collapsed: string[] = [];
  for (const key of collapseOrder) {
    if (!row.some((item) => item.key === key)) continue;
    row = row.filter((item) => item.key !== key);
    collapsed.push(key);
    if (rowWidth(row) + gap + moreWidth <= available) break;
  }
  return collapsed;
}
