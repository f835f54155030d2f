import { describe, expect, it } from 'vitest';
import { formatElapsed, thinkingPhase } from './thinkingPhases';

describe('thinking phases', () => {
  it.each([
    [0, 'Understanding your question...'],
    [2999, 'Understanding your question...'],
    [3000, 'Analyzing document context...'],
    [7999, 'Analyzing document context...'],
    [8000, 'Reasoning through the content...'],
    [15000, 'Formulating response...'],
    [24900, 'Formulating response...'],
    [25000, 'Almost there...'],
    [40000, 'Complex query - still working...'],
    [59999, 'Complex query - still working...'],
    [60000, 'Taking longer than usual...'],
    [3_600_000, 'Taking longer than usual...'],
  ])('after %i ms: %s', (elapsed, text) => {
    expect(thinkingPhase(elapsed)).toBe(text);
  });

  it.each([
    [0, '0s'],
    [999, '0s'],
    [59_999, '59s'],
    [60_000, '1m 0s'],
    [125_400, '2m 5s'],
  ])('shows %i ms as %s', (elapsed, text) => {
    expect(formatElapsed(elapsed)).toBe(text);
  });
});
