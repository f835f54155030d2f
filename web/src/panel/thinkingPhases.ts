/** What the answer area says while waiting for the first token, by seconds since the request. */
export const THINKING_PHASES: ReadonlyArray<{ after: number; text: string }> = [
  { after: 0, text: 'Understanding your question...' },
  { after: 3, text: 'Analyzing document context...' },
  { after: 8, text: 'Reasoning through the content...' },
  { after: 15, text: 'Formulating response...' },
  { after: 25, text: 'Almost there...' },
  { after: 40, text: 'Complex query - still working...' },
  { after: 60, text: 'Taking longer than usual...' },
];

/** The last phase whose threshold has been reached. */
export function thinkingPhase(elapsedMs: number): string {
  const seconds = elapsedMs / 1000;
  let text = THINKING_PHASES[0]!.text;
  for (const phase of THINKING_PHASES) if (seconds >= phase.after) text = phase.text;
  return text;
}

/** "Ns" below a minute, "Mm Ss" from then on. */
export function formatElapsed(elapsedMs: number): string {
  const seconds = Math.max(0, Math.floor(elapsedMs / 1000));
  if (seconds < 60) return `${seconds}s`;
  return `${Math.floor(seconds / 60)}m ${seconds % 60}s`;
}
