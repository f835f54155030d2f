/** One page as the engine reports it: its displayed size in PDF points (rotation applied) and its own /Rotate. */
export interface PageInfo {
  width: number;
  height: number;
  rotation: number;
}

/** An open document, held by the engine under `docId`. */
export interface OpenedDocument {
  docId: string;
  name: string;
  size: number;
  pageCount: number;
  pages: PageInfo[];
}
