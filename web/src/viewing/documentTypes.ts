/** One page as the engine reports it: its displayed size in PDF points (rotation applied) and its own /Rotate. */
export interface PageInfo {
  width: number;
  height: number;
  rotation: number;
}
