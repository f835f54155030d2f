import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { Alert, Box, Button, IconButton, Link, Stack, Typography } from '@mui/material';
import CloseIcon from '@mui/icons-material/Close';
import { Link as RouterLink } from 'react-router-dom';
import { downloadBlob, hasEngine, listen } from '../bridge';
import { ExportDialog } from '../annotations/ExportDialog';
import { EXPORT_NEEDS_ENCRYPTION } from '../annotations/exportOptions';
import { buildSearchableCopy, OCR_COMPLETED_EVENT, ocrPageCount } from '../ocr/api';
import { storageAccounting, type WipeResult } from '../storage/api';
import { PdfEditDialog } from '../editing/PdfEditDialog';
import { clearPageStorage, wipeOutcome, wipeWithin, type WipeOutcome } from '../storage/dataWipe';
import { DeleteDataDialog } from '../storage/DeleteDataDialog';
import { EncryptionSettings } from '../storage/EncryptionSettings';
import { localStore } from '../storage/localStore';
import { StorageQuotasDialog } from '../storage/StorageQuotasDialog';
import { useEncryption } from '../storage/useEncryption';
import { cachedPageText, currentFileBlob } from '../viewing/api';
import { LoadingOverlay, TextProcessingBar } from '../viewing/LoadingOverlay';
import { PdfLoadError } from '../viewing/PdfLoadError';
import { PdfViewer } from '../viewing/PdfViewer';
import { useDocumentSession } from '../viewing/useDocumentSession';
import { useViewerState } from '../viewing/viewerState';
import { ViewerGlobalStyles } from '../viewing/viewerStyles';
import { useZoomKeys } from '../viewing/useZoomKeys';
import { AiPanelDialog, AiPanelSidebar, useAiPanelLayout, type PendingPrompt } from './AiPanel';
import { dropDocParameter, readCoBrand } from './coBrand';
import type { DeveloperDialog } from './DeveloperMenu';
import { ErrorBoundary } from './ErrorBoundary';
import { errorReporting } from './errorReporting';
import { FeatureFlagsPanel } from './FeatureFlagsPanel';
import { startFileOpenBridge } from './fileOpenBridge';
import { LandingView } from './LandingView';
import {
  AI_PANEL_SEEN_KEY,
  aiPanelPlacement,
  LEFT_RAIL_WIDTH_KEY,
  NARROW_SCREEN_WIDTH,
  storedLeftRailWidth,
  useWindowWidth,
} from './layoutPrefs';
import { LeftRail } from './LeftRail';
import { useNotify } from './Notifications';
import { PageActionsMenu } from './PageActionsMenu';
import { usePanels, type PanelName } from './panels';
import { CLEAR_CURRENT_PDF_EVENT, ViewerErrorFallback } from './ViewerErrorFallback';
import { WorkspaceHeader } from './WorkspaceHeader';

/** How often the rail's annotation count is refreshed while a document is open. */
/** Dialogs that make the header step aside. */
const HEADER_FADING_PANELS: readonly PanelName[] = [
  'pdfEditDialog',
  'findDialog',
  'deleteDialog',
  'authModal',
  'exportModal',
  'keyboardShortcuts',
  'featureFlags',
  'storageQuotas',
];

function messageOf(error: unknown, fallback: string): string {
  return error instanceof Error && error.message ? error.message : fallback;
}

function Footer() {
  return (
    <Box component="footer" sx={{ borderTop: 1, borderColor: 'divider', py: 4, px: 6 }}>
      <Stack direction={{ xs: 'column', sm: 'row' }} spacing={4} justifyContent="center" alignItems="center">
        <Typography variant="caption" color="text.secondary">
          Kelvra keeps your documents and notes encrypted on this device.
        </Typography>
        {[
          ['/security', 'Security'],
          ['/trust', 'Trust'],
          ['/help', 'Help'],
        ].map(([to, label]) => (
          <Link key={to} component={RouterLink} to={to ?? '/'} variant="caption" color="text.secondary" underline="hover">
            {label}
          </Link>
        ))}
      </Stack>
    </Box>
  );
}

/** Route "/": the landing view, or the open document with its rail, viewer and panels. */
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
  const [aiSeen, setAiSeen] = useState(() => localStore.getItem(AI_PANEL_SEEN_KEY) === 'true');
  const [pendingPrompt, setPendingPrompt] = useState<PendingPrompt | null>(null);
  const [autoSummary, setAutoSummary] = useState(false);
  const [, setSelectedText] = useState('');
  const [annotationCount, setAnnotationCount] = useState(0);
  const [ocrPages, setOcrPages] = useState(0);
  const [buildingSearchable, setBuildingSearchable] = useState(false);
  const [sampleBusy, setSampleBusy] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const [exporting, setExporting] = useState(false);
  const coBrand = useMemo(() => readCoBrand(window.location.search), []);

  const { state } = doc;
  const docId = state.docId;
  const fileHash = state.fileHash;
  const hasDocument = docId !== null;
  const canAnnotate = hasDocument && fileHash !== '' && encryption.hasPassphrase;

  useEffect(() => dropDocParameter(), []);

  // ---- documents arriving from the host -----------------------------------------------------
  const bridge = useRef({ openPath: doc.loadPdfFromPath, notify });
  bridge.current = { openPath: doc.loadPdfFromPath, notify };
  useEffect(() => {
    if (!hasEngine()) return;
    return startFileOpenBridge({
      openPath: (path) => bridge.current.openPath(path),
      notify: (message) => bridge.current.notify(message),
    });
  }, []);

  const { clearDocument } = doc;
  useEffect(() => {
    window.addEventListener(CLEAR_CURRENT_PDF_EVENT, clearDocument);
    return () => window.removeEventListener(CLEAR_CURRENT_PDF_EVENT, clearDocument);
  }, [clearDocument]);

  // A file dropped outside the drop region must not replace the application with the file.
  useEffect(() => {
    const keepPage = (event: DragEvent) => {
      if (Array.from(event.dataTransfer?.types ?? []).includes('Files')) event.preventDefault();
    };
    window.addEventListener('dragover', keepPage);
    window.addEventListener('drop', keepPage);
    return () => {
      window.removeEventListener('dragover', keepPage);
      window.removeEventListener('drop', keepPage);
    };
  }, []);

  // ---- viewer state follows the document ----------------------------------------------------
  const { documentLoaded } = ops;
  useEffect(() => {
    documentLoaded(docId === null ? 0 : state.pages.length);
  }, [docId, state.pages.length, documentLoaded]);

  // ---- annotation count for the rail: the viewer's own list, loaded after every change -------
  useEffect(() => {
    if (!canAnnotate) setAnnotationCount(0);
  }, [canAnnotate]);

  // ---- OCR'd pages, for the searchable copy -------------------------------------------------
  useEffect(() => {
    setOcrPages(0);
    if (!fileHash) return;
    let live = true;
    const lookUp = () =>
      ocrPageCount(fileHash).then(
        (count) => live && setOcrPages(count),
        (error: unknown) => live && console.warn('[App] OCR cache lookup failed:', error),
      );
    void lookUp();
    let unlisten: (() => void) | null = null;
    if (hasEngine()) {
      listen(OCR_COMPLETED_EVENT, () => void lookUp()).then(
        (stop) => (live ? (unlisten = stop) : stop()),
        () => {},
      );
    }
    return () => {
      live = false;
      unlisten?.();
    };
  }, [fileHash]);

  // ---- AI panel ------------------------------------------------------------------------------
  const markAiSeen = useCallback(() => {
    setAiSeen(true);
    localStore.setItem(AI_PANEL_SEEN_KEY, 'true');
  }, []);

  const toggleAi = useCallback(() => {
    panels.toggle('aiPanel');
    markAiSeen();
  }, [panels, markAiSeen]);

  const closeAi = useCallback(() => {
    panels.close('aiPanel');
    setPendingPrompt(null);
    setAutoSummary(false);
  }, [panels]);

  const placement = aiPanelPlacement(windowWidth, aiLayout.mode);
  const aiOpen = panels.isOpen('aiPanel') && hasDocument;

  // ---- header actions -----------------------------------------------------------------------
  const trySample = useCallback(async () => {
    setSampleBusy(true);
    try {
      if ((await doc.loadSamplePdf()) && !aiSeen) {
        setAutoSummary(true);
        panels.open('aiPanel');
      }
    } finally {
      setSampleBusy(false);
    }
  }, [doc, aiSeen, panels]);

  const download = useCallback(async () => {
    try {
      const file = await currentFileBlob();
      downloadBlob(file.id, file.name);
      notify(`Downloaded ${file.name}`);
    } catch (error) {
      console.error('[App] download failed:', error);
      notify(`Download failed: ${messageOf(error, 'Unknown error')}`);
    }
  }, [notify]);

  const searchableCopy = useCallback(async () => {
    setBuildingSearchable(true);
    try {
      const copy = await buildSearchableCopy(fileHash);
      downloadBlob(copy.blobId, copy.name);
      notify(`Downloaded ${copy.name} (${copy.pages || ocrPages} OCR'd pages now searchable)`);
    } catch (error) {
      console.error('[App] applySearchableOcr failed:', error);
      notify(`Failed to build searchable PDF: ${messageOf(error, 'Unknown error')}`);
    } finally {
      setBuildingSearchable(false);
    }
  }, [fileHash, notify, ocrPages]);

  const openDeveloperDialog = useCallback((dialog: DeveloperDialog) => panels.open(dialog as PanelName), [panels]);

  // ---- page actions -------------------------------------------------------------------------
  const copyPageText = useCallback(
    async (page: number) => {
      if (!fileHash) {
        notify('Document not processed yet');
        return;
      }
      try {
        const { text } = await cachedPageText(fileHash, page);
        if (text === null) {
          notify(state.isProcessingText ? 'Document not processed yet' : 'Page text not found in cache');
          return;
        }
        await navigator.clipboard.writeText(text);
        notify(`Copied the text of page ${page}`);
      } catch (error) {
        const message = messageOf(error, '');
        if (message === 'Document not processed yet' || message === 'Page text not found in cache') {
          notify(message);
          return;
        }
        console.error('Failed to copy page text:', error);
        notify('Failed to copy page text');
      }
    },
    [fileHash, notify, state.isProcessingText],
  );

  const askAboutPage = useCallback(
    (prompt: string, page: number) => {
      setPendingPrompt({ prompt, page, autoSubmit: true });
      ops.goToPage(page);
      panels.open('aiPanel');
    },
    [ops, panels],
  );

  const renderPageActions = useCallback(
    (page: number) => (
      <PageActionsMenu
        page={page}
        pageCount={state.pages.length}
        aiAvailable={!state.isProcessingText}
        onAiPrompt={askAboutPage}
        onCopyText={(p) => void copyPageText(p)}
        onJump={ops.goToPage}
        onOpenEditor={() => panels.open('pdfEditDialog')}
      />
    ),
    [state.pages.length, state.isProcessingText, askAboutPage, copyPageText, ops.goToPage, panels.open],
  );

  // ---- delete all data ----------------------------------------------------------------------
  const deleteEverything = useCallback(async () => {
    setDeleting(true);
    let outcome: WipeOutcome;
    let wiped = false;
    let metric: WipeResult['metric'] = null;
    // The view lets go of the passphrase and the document before the wipe, so nothing it shows
    // asks the engine for more work (thumbnails, annotations) meanwhile. The engine's wipe stops
    // its own work (text pipeline, AI requests) before it erases anything.
    encryption.forget();
    clearDocument();
    panels.close('aiPanel');
    try {
      const result = await wipeWithin(storageAccounting.wipe());
      await clearPageStorage();
      await storageAccounting.resetConnections().catch((error: unknown) => console.warn('[DeleteData] resetConnections failed:', error));
      metric = result.metric;
      outcome = wipeOutcome({ result });
      wiped = true;
    } catch (error) {
      console.error('[DeleteData] The data wipe failed:', error);
      outcome = wipeOutcome({ error });
    }
    if (wiped) {
      panels.close('deleteDialog');
      errorReporting.clearContext();
      errorReporting.clearLogs();
      if (metric) errorReporting.recordPerformanceMetric(metric);
      if (outcome.record) errorReporting.captureMessage(outcome.record.message, outcome.record.level);
    } else {
      panels.close('deleteDialog');
    }
    if (outcome.notice) notify(outcome.notice);
    window.setTimeout(() => window.location.reload(), outcome.reloadAfterMs);
  }, [encryption, clearDocument, panels, notify]);

  // ---- layout -------------------------------------------------------------------------------
  const zoomKeys = useMemo(() => ({ zoomIn: ops.zoomIn, zoomOut: ops.zoomOut, fitWidth: ops.fitWidth }), [ops]);
  useZoomKeys(hasDocument, zoomKeys);

  const headerFaded =
    HEADER_FADING_PANELS.some((panel) => panels.state[panel]) || (aiOpen && placement !== 'side');
  const railOpen = panels.isOpen('leftRail');
  const loadFailed = !hasDocument && state.loadError !== null;

  useEffect(() => {
    if (state.loadError !== null) console.error('❌ PDF load error:', state.loadError);
  }, [state.loadError]);

  const changeRailWidth = useCallback((width: number) => {
    setRailWidth(width);
    localStore.setItem(LEFT_RAIL_WIDTH_KEY, String(width));
  }, []);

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
        aiOpen={aiOpen}
        aiPulse={hasDocument && !aiOpen && !aiSeen}
        onToggleAi={toggleAi}
        onDownload={() => void download()}
        ocrPageCount={ocrPages}
        buildingSearchable={buildingSearchable}
        onSearchableCopy={() => void searchableCopy()}
        onEditPdf={() => panels.open('pdfEditDialog')}
        exporting={exporting}
        onExport={() => (canAnnotate ? panels.open('exportModal') : notify(EXPORT_NEEDS_ENCRYPTION))}
        onDeleteData={() => panels.open('deleteDialog')}
        encryptionMode={encryption.mode}
        encryptionOpen={panels.isOpen('advancedSecurity')}
        onToggleEncryption={() => panels.toggle('advancedSecurity')}
        onOpenDeveloperDialog={openDeveloperDialog}
      >
        <EncryptionSettings
          open={panels.isOpen('advancedSecurity')}
          encryption={encryption}
          onClose={() => panels.close('advancedSecurity')}
          notify={notify}
        />
      </WorkspaceHeader>

      {doc.errorLine && (
        <Alert
          severity="error"
          sx={{ borderRadius: 0, flex: 'none' }}
          action={
            <IconButton size="small" aria-label="Close error" color="inherit" onClick={() => doc.setErrorLine(null)}>
              <CloseIcon fontSize="small" />
            </IconButton>
          }
        >
          {doc.errorLine}
        </Alert>
      )}
      {state.restoreInfo && !hasDocument && (
        <Alert
          severity="info"
          sx={{ borderRadius: 0, flex: 'none', alignItems: 'center' }}
          action={
            <Stack direction="row" spacing={1}>
              <Button size="small" variant="contained" onClick={() => void doc.restoreLastPdf()}>
                Restore
              </Button>
              <Button size="small" color="inherit" onClick={doc.dismissRestore}>
                Dismiss
              </Button>
            </Stack>
          }
        >
          {`Your last PDF “${state.restoreInfo.fileName}” is available`}
        </Alert>
      )}

      {!hasDocument ? (
        <Box sx={{ flex: 1, minHeight: 0, overflowY: 'auto', display: 'flex', flexDirection: 'column' }}>
          {loadFailed ? (
            <PdfLoadError message={state.loadError ?? ''} fileName={state.fileName} onOpenAnother={clearDocument} />
          ) : (
            <LandingView
              onOpenFile={(file) => void doc.loadPdf(file)}
              onOpenSample={() => void trySample()}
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
              searchResultCount={0}
              renderPageActions={renderPageActions}
            />
          )}
          <Box sx={{ flex: 1, minWidth: 0, minHeight: 0, display: 'flex', flexDirection: 'column' }}>
            {!aiOpen && !aiSeen && (
              <Alert
                severity="info"
                icon={<span aria-hidden="true">✨</span>}
                sx={{ borderRadius: 0, flex: 'none', alignItems: 'center' }}
                data-no-print=""
                action={
                  <Stack direction="row" spacing={1} alignItems="center">
                    <Button size="small" variant="outlined" color="inherit" onClick={toggleAi}>
                      Try AI
                    </Button>
                    <IconButton size="small" aria-label="Dismiss" color="inherit" onClick={markAiSeen}>
                      ✕
                    </IconButton>
                  </Stack>
                }
              >
                Your document is ready — try asking AI a question about it
              </Alert>
            )}
            {state.isImageOnly && !state.isProcessingText && (
              <Alert severity="warning" sx={{ borderRadius: 0, flex: 'none' }} data-no-print="">
                This PDF appears to be scanned/image-only. Text search, highlighting, and AI text features may be limited. Use AI Vision tools for best results.
              </Alert>
            )}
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
                onReady={doc.markPdfReady}
                onSelectionChange={setSelectedText}
                onAnnotationCount={setAnnotationCount}
                notify={notify}
              />
            </ErrorBoundary>
          </Box>
          {aiOpen && placement === 'side' && (
            <AiPanelSidebar layout={aiLayout} windowWidth={windowWidth} fileHash={fileHash} pending={pendingPrompt} autoSummary={autoSummary} onClose={closeAi} />
          )}
        </Box>
      )}

      {aiOpen && placement !== 'side' && (
        <AiPanelDialog
          layout={aiLayout}
          fullScreen={placement === 'fullscreen'}
          fileHash={fileHash}
          pending={pendingPrompt}
          autoSummary={autoSummary}
          onClose={closeAi}
        />
      )}
      <DeleteDataDialog
        open={panels.isOpen('deleteDialog')}
        deleting={deleting}
        onCancel={() => panels.close('deleteDialog')}
        onConfirm={() => void deleteEverything()}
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
      />
      <StorageQuotasDialog open={panels.isOpen('storageQuotas')} onClose={() => panels.close('storageQuotas')} />
      <FeatureFlagsPanel open={panels.isOpen('featureFlags')} onClose={() => panels.close('featureFlags')} />
      {/* The hub's edits reload the document behind it; the hub shows its own progress. */}
      <LoadingOverlay open={doc.isLoadingPdf && !panels.isOpen('pdfEditDialog')} />
      <TextProcessingBar active={state.isProcessingText} progress={state.textExtractionProgress} />
    </Box>
  );
}
