export type DropDecision =
  | { kind: 'open'; path: string }
  | { kind: 'reject'; message: string }
  | { kind: 'ignore' };

/** The `paths` of a host drop payload; anything else counts as no paths. */
export function droppedPaths(payload: unknown): string[] {
  const paths = (payload as { paths?: unknown } | null | undefined)?.paths;
  return Array.isArray(paths) ? paths.filter((path): path is string => typeof path === 'string') : [];
}

export function notPdfMessage(path: string): string {
  const name = path.slice(path.lastIndexOf('/') + 1) || 'file';
  return `Only PDF files can be opened. "${name}" is not a PDF.`;
}

/** Opens the first PDF among dropped paths; names the first path when none is a PDF. */
export function decideDrop(paths: readonly string[]): DropDecision {
  const pdf = paths.find((path) => path.toLowerCase().endsWith('.pdf'));
  if (pdf !== undefined) return { kind: 'open', path: pdf };
  const first = paths[0];
  if (first === undefined) return { kind: 'ignore' };
  return { kind: 'reject', message: notPdfMessage(first) };
}
