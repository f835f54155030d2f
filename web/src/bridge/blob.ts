import { errorFromResponse, readJson } from './http';

export interface BlobInfo {
  id: string;
  size: number;
  name: string;
}

/** Hands raw bytes to the engine; PDF bytes never travel as JSON. */
export async function uploadBlob(data: Blob, name: string): Promise<BlobInfo> {
  const response = await fetch('/blob', {
    method: 'POST',
    headers: {
      'Content-Type': 'application/octet-stream',
      'X-File-Name': encodeURIComponent(name),
    },
    // An ArrayBuffer, not the Blob itself: WebKitGTK's custom-scheme handler crashes the
    // desktop host when it reads a Blob or File request body.
    body: await data.arrayBuffer(),
    credentials: 'same-origin',
  });
  if (!response.ok) throw await errorFromResponse(response);
  return readJson<BlobInfo>(response);
}
