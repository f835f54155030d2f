import { GlobalStyles } from '@mui/material';
import { PRINT_ROOT_ID, PRINTING_CLASS } from './print';

/** Page-wide rules of the viewer: the invisible text layer, text selection, and printing. */
export function ViewerGlobalStyles() {
  return (
    <GlobalStyles
      styles={{
        '.kelvra-text-layer': {
          lineHeight: 1,
          fontFamily: 'sans-serif',
          textSizeAdjust: 'none',
          forcedColorAdjust: 'none',
          zIndex: 1,
        },
        '.kelvra-text-layer span, .kelvra-text-layer br': {
          color: 'transparent',
          position: 'absolute',
          whiteSpace: 'pre',
          cursor: 'text',
          transformOrigin: '0% 0%',
        },
        '.kelvra-text-layer span::selection': { background: 'rgba(0, 100, 255, 0.28)' },
        '.kelvra-overlay': { zIndex: 2 },
        [`#${PRINT_ROOT_ID}`]: { display: 'none' },
        '@media print': {
          [`html.${PRINTING_CLASS} #root`]: { display: 'none !important' },
          [`html.${PRINTING_CLASS} #${PRINT_ROOT_ID}`]: { display: 'block' },
          [`#${PRINT_ROOT_ID} img`]: { display: 'block', width: '100%', breakAfter: 'page', pageBreakAfter: 'always' },
          'header, [data-left-rail], [data-viewer-toolbar], [data-no-print]': { display: 'none !important' },
          body: { background: '#fff !important' },
        },
      }}
    />
  );
}
