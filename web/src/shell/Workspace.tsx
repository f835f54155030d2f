import { useCallback, useEffect, useMemo, useState } from 'react';
import { Box } from '@mui/material';
import { ExportDialog } from '../annotations/ExportDialog';
import { EXPORT_NEEDS_ENCRYPTION } from '../annotations/exportOptions';
import { PdfEditDialog } from '../editing/PdfEditDialog';
import { useOcrPageCount } from '../ocr/useOcrPageCount';
import { DeleteDataDialog } from '../storage/DeleteDataDialog';
import { EncryptionSettings } from '../storage/EncryptionSettings';
import { localStore } from '../storage/localStore';
import { StorageQuotasDialog } from '../storage/StorageQuotasDialog';
import { useEncryption } from '../storage/useEncryption';
import { FindDialog } from '../viewing/FindDialog';
import { LoadingOverlay, TextProcessingBar } from '../viewing/LoadingOverlay';
import { PdfLoadError } from '../viewing/PdfLoadError';
import { PdfViewer } from '../viewing/PdfViewer';
import { useWorkspaceSearches } from '../viewing/useDocumentSearch';
import { useDocumentSession } from '../viewing/useDocumentSession';
import { useViewerState } from '../viewing/viewerState';
import { ViewerGlobalStyles } from '../viewing/viewerStyles';
import { CommandPalette } from './CommandPalette';
import { AiPanelDialog, AiPanelSidebar, useAiPanelLayout } from './AiPanel';
import { dropDocParameter, readCoBrand } from './coBrand';
import type { DeveloperDialog } from './DeveloperMenu';
import { ErrorBoundary } from './ErrorBoundary';
import { FeatureFlagsPanel } from './FeatureFlagsPanel';
import { KeyboardShortcutsDialog } from './KeyboardShortcutsDialog';
import { Footer } from './Footer';
import { LandingView } from './LandingView';
import { aiPanelPlacement, LEFT_RAIL_WIDTH_KEY, NARROW_SCREEN_WIDTH, storedLeftRailWidth, useWindowWidth } from './layoutPrefs';
import { LeftRail } from './LeftRail';
import { useNotify } from './Notifications';
import { PageActionsMenu } from './PageActionsMenu';
import { TourOverlay } from './ProductTour';
import { HEADER_FADING_PANELS, usePanels, type PanelName } from './panels';
import { useAiPanelControl } from './useAiPanelControl';
import { useDataWipe } from './useDataWipe';
import { useDocumentActions } from './useDocumentActions';
import { useHostDocuments } from './useHostDocuments';
import { useWorkspaceCommands } from './useWorkspaceCommands';
import { ViewerErrorFallback } from './ViewerErrorFallback';
import { DocumentNotices, SessionNotices } from './WorkspaceNotices';
import { WorkspaceHeader } from './WorkspaceHeader';

/** Route "/": the landing view, or the open document with its rail, viewer and panels. */
/** How long after the edit hub closes the AI panel opens. */
const AI_PANEL_AFTER_HUB_MS = 150;

export function Workspace() {
  const notify = useNotify();
  const doc = useDocumentSession(notify);
  const panels = usePanels();
  const [viewer, ops] = useViewerState();
  const encryption = useEncryption(notify);
  const aiLayout = useAiPanelLayout();
  const windowWidth = useWindowWidth();
  const narrow = windowWidth < NARROW_SCREEN_WIDTH;
  const [railWidth, setRailWidth] = useState(() => storedLeftRailWidth(localStore.getItem(LEFT_RAIL_WIDTH_KEY)));
  const [sampleBusy, setSampleBusy] = useState(false);
  const [selectedText, setSelectedText] = useState('');
  const [annotationCount, setAnnotationCount] = useState(0);
  const [exporting, setExporting] = useState(false);
  const coBrand = useMemo(() => readCoBrand(window.location.search), []);

  const { state, clearDocument } = doc;
  const docId = state.docId;
  const fileHash = state.fileHash;
  const hasDocument = docId !== null;
  const canAnnotate = hasDocument && fileHash !== '' && encryption.hasPassphrase;

  useEffect(() => dropDocParameter(), []);
  useHostDocuments(doc.loadPdfFromPath, clearDocument, notify);
  const ocrPages = useOcrPageCount(fileHash);
  const ai = useAiPanelControl(panels, hasDocument);
  const actions = useDocumentActions(fileHash, ocrPages, state.isProcessingText, notify);
  const wipe = useDataWipe(encryption, clearDocument, panels, notify);
  const search = useWorkspaceSearches(docId, fileHash, ops.goToPage, panels.isOpen('findDialog'));
  const openFind = useCallback(() => panels.open('findDialog'), [panels.open]);

  // ---- viewer state follows the document ----------------------------------------------------
  const { documentLoaded } = ops;
  useEffect(() => {
    documentLoaded(docId === null ? 0 : state.pages.length);
  }, [docId, state.pages.length, documentLoaded]);

  // The rail's annotation count is the viewer's own list, reported after every load.
  useEffect(() => {
    if (!canAnnotate) setAnnotationCount(0);
  }, [canAnnotate]);

  const trySample = useCallback(async () => {
    setSampleBusy(true);
    try {
      if ((await doc.loadSamplePdf()) && !ai.seen) ai.openWithSummary();
    } finally {
      setSampleBusy(false);
    }
  }, [doc, ai]);

  const openDeveloperDialog = useCallback((dialog: DeveloperDialog) => panels.open(dialog as PanelName), [panels]);

  const { copyPageText } = actions;
  const { ask: askAi } = ai;
  const renderPageActions = useCallback(
    (page: number) => (
      <PageActionsMenu
        page={page}
        pageCount={state.pages.length}
        aiAvailable={!state.isProcessingText}
        onAiPrompt={(prompt, target) => {
          ops.goToPage(target);
          askAi({ prompt, page: target, autoSubmit: true });
        }}
        onCopyText={(p) => void copyPageText(p)}
        onJump={ops.goToPage}
        onOpenEditor={() => panels.open('pdfEditDialog')}
      />
    ),
    [state.pages.length, state.isProcessingText, askAi, copyPageText, ops.goToPage, panels.open],
  );

  // The hub has closed by now; the panel follows once the dialog is on its way out.
  const { markSeen } = ai;
  const openAiAfterHub = useCallback(() => {
    window.setTimeout(() => {
      markSeen();
      panels.open('aiPanel');
    }, AI_PANEL_AFTER_HUB_MS);
  }, [markSeen, panels.open]);

  const exportData = useCallback(() => (canAnnotate ? panels.open('exportModal') : notify(EXPORT_NEEDS_ENCRYPTION)), [canAnnotate, panels, notify]);
  const keyboard = useWorkspaceCommands({
    hasDocument,
    isProcessingText: state.isProcessingText,
    textChunkCount: state.textChunkCount,
    selectedText,
    hasPassphrase: encryption.hasPassphrase,
    viewer,
    ops,
    panels,
    ai,
    exportData,
    find: openFind,
  });

  // ---- layout -------------------------------------------------------------------------------

  const placement = aiPanelPlacement(windowWidth, aiLayout.mode);
  const headerFaded = HEADER_FADING_PANELS.some((panel) => panels.state[panel]) || (ai.open && placement !== 'side');
  const railOpen = panels.isOpen('leftRail');
  const loadFailed = !hasDocument && state.loadError !== null;

  useEffect(() => {
    if (state.loadError !== null) console.error('❌ PDF load error:', state.loadError);
  }, [state.loadError]);

  const changeRailWidth = useCallback((width: number) => {
    setRailWidth(width);
    localStore.setItem(LEFT_RAIL_WIDTH_KEY, String(width));
  }, []);

  const aiPanel = {
    fileHash,
    document: state,
    currentPage: viewer.currentPage,
    selectedText,
    onNavigateToPage: ops.goToPage,
    pending: ai.pendingPrompt,
    onPromptUsed: ai.promptUsed,
    autoSummary: ai.autoSummary,
    onClose: ai.close,
    onOpenEditor: hasDocument ? () => panels.open('pdfEditDialog') : undefined,
  };

  return (
    <Box sx={{ height: '100vh', display: 'flex', flexDirection: 'column', overflow: 'hidden', bgcolor: 'background.default' }}>
      <ViewerGlobalStyles />
      <WorkspaceHeader
        faded={headerFaded}
        coBrand={coBrand}
        fileName={hasDocument || loadFailed ? state.fileName : null}
        fileSize={state.fileSize}
        hasDocument={hasDocument}
        onCloseDocument={clearDocument}
        onChooseFile={(file) => void doc.loadPdf(file)}
        isProcessingText={state.isProcessingText}
        aiOpen={ai.open}
        aiPulse={hasDocument && !ai.open && !ai.seen}
        onToggleAi={ai.toggle}
        onDownload={() => void actions.download()}
        ocrPageCount={ocrPages}
        buildingSearchable={actions.buildingSearchable}
        onSearchableCopy={() => void actions.searchableCopy()}
        onEditPdf={() => panels.open('pdfEditDialog')}
        exporting={exporting}
        onExport={exportData}
        onDeleteData={() => panels.open('deleteDialog')}
        encryptionMode={encryption.mode}
        encryptionOpen={panels.isOpen('advancedSecurity')}
        onToggleEncryption={() => panels.toggle('advancedSecurity')}
        onOpenDeveloperDialog={openDeveloperDialog}
      >
        <EncryptionSettings open={panels.isOpen('advancedSecurity')} encryption={encryption} onClose={() => panels.close('advancedSecurity')} notify={notify} />
      </WorkspaceHeader>

      <SessionNotices
        errorLine={doc.errorLine}
        onCloseError={() => doc.setErrorLine(null)}
        restorableName={state.restoreInfo && !hasDocument ? state.restoreInfo.fileName : null}
        onRestore={() => void doc.restoreLastPdf()}
        onDismissRestore={doc.dismissRestore}
      />

      {!hasDocument ? (
        <Box sx={{ flex: 1, minHeight: 0, overflowY: 'auto', display: 'flex', flexDirection: 'column' }}>
          {loadFailed ? (
            <PdfLoadError message={state.loadError ?? ''} fileName={state.fileName} onOpenAnother={clearDocument} />
          ) : (
            <LandingView
              onOpenFile={(file) => void doc.loadPdf(file)}
              onOpenSample={() => void trySample()}
              onStartTour={keyboard.basicsTour.start}
              sampleBusy={sampleBusy}
              sampleError={null}
            />
          )}
          <Footer />
        </Box>
      ) : (
        <Box component="main" sx={{ flex: 1, minHeight: 0, display: 'flex', flexDirection: narrow ? 'column' : 'row' }}>
          {railOpen && (
            <LeftRail
              width={railWidth}
              onWidthChange={changeRailWidth}
              stacked={narrow}
              docId={docId}
              pageCount={state.pages.length}
              currentPage={viewer.currentPage}
              onSelectPage={ops.goToPage}
              annotationCount={annotationCount}
              fileHash={fileHash}
              hasPassphrase={encryption.hasPassphrase}
              passphraseVersion={encryption.version}
              search={search.tab}
              renderPageActions={renderPageActions}
            />
          )}
          <Box sx={{ flex: 1, minWidth: 0, minHeight: 0, display: 'flex', flexDirection: 'column' }}>
            <DocumentNotices
              aiHint={!ai.open && !ai.seen}
              onTryAi={ai.toggle}
              onDismissAiHint={ai.markSeen}
              imageOnly={state.isImageOnly && !state.isProcessingText}
            />
            <ErrorBoundary fallback={(props) => <ViewerErrorFallback {...props} />} resetKeys={[docId, encryption.version]}>
              <PdfViewer
                key={docId}
                docId={docId}
                pages={state.pages}
                fileHash={fileHash}
                canAnnotate={canAnnotate}
                passphraseVersion={encryption.version}
                viewer={viewer}
                ops={ops}
                narrow={narrow}
                railOpen={railOpen}
                onToggleRail={() => panels.toggle('leftRail')}
                onFind={openFind}
                search={search.onPages}
                onReady={doc.markPdfReady}
                onSelectionChange={setSelectedText}
                onAnnotationCount={setAnnotationCount}
                notify={notify}
              />
            </ErrorBoundary>
          </Box>
          {ai.open && placement === 'side' && <AiPanelSidebar layout={aiLayout} windowWidth={windowWidth} {...aiPanel} />}
        </Box>
      )}

      {ai.open && placement !== 'side' && <AiPanelDialog layout={aiLayout} fullScreen={placement === 'fullscreen'} {...aiPanel} />}
      <FindDialog open={panels.isOpen('findDialog') && hasDocument} onClose={() => panels.close('findDialog')} search={search.find} />
      <DeleteDataDialog
        open={panels.isOpen('deleteDialog')}
        deleting={wipe.deleting}
        onCancel={() => panels.close('deleteDialog')}
        onConfirm={() => void wipe.deleteEverything()}
      />
      {canAnnotate && (
        <ExportDialog
          open={panels.isOpen('exportModal')}
          fileHash={fileHash}
          fileName={state.fileName ?? ''}
          onClose={() => panels.close('exportModal')}
          onBusyChange={setExporting}
        />
      )}
      <PdfEditDialog
        open={panels.isOpen('pdfEditDialog') && hasDocument}
        source={{ docId, fileHash, pageCount: state.pages.length }}
        currentPage={viewer.currentPage}
        onClose={() => panels.close('pdfEditDialog')}
        notify={notify}
        onOpenAiPanel={openAiAfterHub}
      />
      <StorageQuotasDialog open={panels.isOpen('storageQuotas')} onClose={() => panels.close('storageQuotas')} />
      <FeatureFlagsPanel open={panels.isOpen('featureFlags')} onClose={() => panels.close('featureFlags')} />
      <CommandPalette open={keyboard.paletteOpen} onClose={keyboard.closePalette} commands={keyboard.commands} />
      <KeyboardShortcutsDialog open={panels.isOpen('keyboardShortcuts')} onClose={() => panels.close('keyboardShortcuts')} />
      <TourOverlay tour={keyboard.basicsTour} />
      <TourOverlay tour={keyboard.advancedTour} />
      {/* The hub's edits reload the document behind it; the hub shows its own progress. */}
      <LoadingOverlay open={doc.isLoadingPdf && !panels.isOpen('pdfEditDialog')} />
      <TextProcessingBar active={state.isProcessingText} progress={state.textExtractionProgress} />
    </Box>
  );
}
