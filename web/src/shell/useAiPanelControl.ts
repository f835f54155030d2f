import { useCallback, useState } from 'react';
import { localStore } from '../storage/localStore';
import type { PendingPrompt } from './AiPanel';
import { AI_PANEL_SEEN_KEY } from './layoutPrefs';
import type { Panels } from './panels';

export interface AiPanelControl {
  /** The panel is open (it only opens over a document). */
  open: boolean;
  /** The user has opened the panel or dismissed its hint once; remembered on this device. */
  seen: boolean;
  markSeen: () => void;
  toggle: () => void;
  close: () => void;
  /** A question the panel asks as it opens. */
  pendingPrompt: PendingPrompt | null;
  ask: (prompt: PendingPrompt) => void;
  /** The panel has taken the prompt. */
  promptUsed: () => void;
  /** The panel summarises the document as it opens (the sample, shown to a first-time user). */
  autoSummary: boolean;
  openWithSummary: () => void;
}

/** Opening and closing the AI panel, with what it asks as it opens. */
export function useAiPanelControl(panels: Panels, hasDocument: boolean): AiPanelControl {
  const [seen, setSeen] = useState(() => localStore.getItem(AI_PANEL_SEEN_KEY) === 'true');
  const [pendingPrompt, setPendingPrompt] = useState<PendingPrompt | null>(null);
  const [autoSummary, setAutoSummary] = useState(false);

  const markSeen = useCallback(() => {
    setSeen(true);
    localStore.setItem(AI_PANEL_SEEN_KEY, 'true');
  }, []);

  const toggle = useCallback(() => {
    panels.toggle('aiPanel');
    markSeen();
  }, [panels, markSeen]);

  const close = useCallback(() => {
    panels.close('aiPanel');
    setPendingPrompt(null);
    setAutoSummary(false);
  }, [panels]);

  const ask = useCallback(
    (prompt: PendingPrompt) => {
      setPendingPrompt(prompt);
      panels.open('aiPanel');
    },
    [panels],
  );

  const promptUsed = useCallback(() => setPendingPrompt(null), []);

  const openWithSummary = useCallback(() => {
    setAutoSummary(true);
    panels.open('aiPanel');
  }, [panels]);

  return {
    open: panels.isOpen('aiPanel') && hasDocument,
    seen,
    markSeen,
    toggle,
    close,
    pendingPrompt,
    ask,
    promptUsed,
    autoSummary,
    openWithSummary,
  };
}
