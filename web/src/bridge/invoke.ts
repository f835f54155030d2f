import { errorFromResponse, readJson } from './http';

export type CommandArgs = Record<string, unknown>;

/**
 * Runs an engine command. Resolves with its JSON result; rejects with an Error whose message is
 * the engine's text (user-facing for 422, "Command not permitted: …" for 403).
 */
export async function invoke<T = unknown>(command: string, args: CommandArgs = {}): Promise<T> {
  const response = await fetch(`/ipc/${encodeURIComponent(command)}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(args),
    credentials: 'same-origin',
  });
  if (!response.ok) throw await errorFromResponse(response);
  return readJson<T>(response);
}
