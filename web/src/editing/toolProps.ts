import type { EditedDoc } from './api';
import type { ToolId } from './hubState';

/** What the hub gives every tool view. */
export interface EditToolProps {
  /** The hub's working copy; null while it is being read. */
  file: EditedDoc | null;
  pageCount: number;
  /** The workspace's current page (the hub does not follow it). */
  currentPage: number;
  /** Makes an edited document the hub's new working copy. */
  onEdited: (doc: EditedDoc) => Promise<void>;
  onSwitchTool: (id: ToolId) => void;
  /** Closes the hub and opens the AI panel; absent when the workspace offers no panel. */
  onOpenAiPanel?: () => void;
}
