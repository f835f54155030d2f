import { uploadBlob } from '../bridge';
import { docCommand, type EditedDoc } from './api';
import type { PictureKind, ShownPlacement } from './placement';

/** A picture the user made or chose, held until it is applied. */
export interface Picture {
  data: Blob;
  /** An object URL of `data` for the on-screen preview. */
  url: string;
  kind: PictureKind;
  width: number;
  height: number;
}

/** An image stretched over the box; `opacity` 0..1, none for fully opaque. */
export async function addImage(file: EditedDoc, picture: Picture, at: ShownPlacement, opacity: number | undefined, name: string): Promise<EditedDoc> {
  const image = await uploadBlob(picture.data, `image.${picture.kind}`);
  const args: Record<string, unknown> = { blob: file.blob, image: image.id, kind: picture.kind, ...at, name };
  if (opacity !== undefined) args.opacity = opacity;
  return docCommand('editor.addImage', args);
}

/** A PNG signature stretched over the box; a JPEG one is placed as an image without opacity. */
export async function addSignature(file: EditedDoc, picture: Picture, at: ShownPlacement, name: string): Promise<EditedDoc> {
  if (picture.kind === 'jpg') return addImage(file, picture, at, undefined, name);
  const image = await uploadBlob(picture.data, 'signature.png');
  return docCommand('editor.addSignature', { blob: file.blob, image: image.id, ...at, name });
}

/** Reads a picture file the user chose: its kind by type and its pixel size. */
export function readPicture(data: Blob, kind: PictureKind): Promise<Picture> {
  const url = URL.createObjectURL(data);
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => resolve({ data, url, kind, width: img.naturalWidth, height: img.naturalHeight });
    img.onerror = () => {
      URL.revokeObjectURL(url);
      reject(new Error('Failed to load image'));
    };
    img.src = url;
  });
}
