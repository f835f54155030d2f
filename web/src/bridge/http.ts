/** Turns a non-2xx engine response into an Error carrying the engine's `error` text. */
export async function errorFromResponse(response: Response): Promise<Error> {
  let text = '';
  try {
    text = await response.text();
    const body: unknown = JSON.parse(text);
    if (body && typeof body === 'object' && typeof (body as { error?: unknown }).error === 'string') {
      return new Error((body as { error: string }).error);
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
