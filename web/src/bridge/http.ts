/**
 * An engine error. `kind` is set when the engine refused a request the user can mend:
 * "refusal" (shown as a notice) or "question-check" (shown under the question box).
 */
export class EngineError extends Error {
  constructor(
    message: string,
    readonly kind: string | null = null,
  ) {
    super(message);
    this.name = 'EngineError';
  }
}

/** The kind of an engine refusal, or null for any other failure. */
export function refusalKind(error: unknown): string | null {
  return error instanceof EngineError ? error.kind : null;
}

/** Turns a non-2xx engine response into an Error carrying the engine's `error` text. */
export async function errorFromResponse(response: Response): Promise<Error> {
  let text = '';
  try {
    text = await response.text();
    const body: unknown = JSON.parse(text);
    if (body && typeof body === 'object' && typeof (body as { error?: unknown }).error === 'string') {
      const { error, kind } = body as { error: string; kind?: unknown };
      return new EngineError(error, typeof kind === 'string' ? kind : null);
    }
  } catch {
    // Not JSON: fall through to the status line.
  }
  return new Error(`Request failed with status ${response.status}${text ? `: ${text.slice(0, 200)}` : ''}`);
}

export async function readJson<T>(response: Response): Promise<T> {
  const text = await response.text();
  return (text ? JSON.parse(text) : null) as T;
}
