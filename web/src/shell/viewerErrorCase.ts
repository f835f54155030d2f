export interface ViewerErrorCase {
  severity: 'warning' | 'error';
  icon: string;
  title: string;
  text: string;
  retryLabel: string;
}

const RETRY = 'Retry Loading';

/** Chooses the viewer's recovery text from the error message; the first matching case wins. */
export function viewerErrorCase(message: string): ViewerErrorCase {
  const m = message.toLowerCase();
  const has = (...words: string[]) => words.some((word) => m.includes(word));
  if (has('password', 'encrypted')) {
    return {
      severity: 'warning',
      icon: '🔒',
      title: 'Password Required',
      text: 'This PDF is password protected. Please enter the correct password to view the document.',
      retryLabel: 'Try Different Password',
    };
  }
  if (has('pdf', 'corrupt', 'invalid')) {
    return {
      severity: 'error',
      icon: '📄',
      title: 'Invalid PDF File',
      text: 'The PDF file appears to be corrupted or in an unsupported format. Please try uploading a different file.',
      retryLabel: RETRY,
    };
  }
  if (has('memory', 'out of')) {
    return {
      severity: 'warning',
      icon: '📊',
      title: 'File Too Large',
      text: 'The PDF file is too large to process. Please try a smaller file or split the document into smaller parts.',
      retryLabel: RETRY,
    };
  }
  if (has('network', 'fetch')) {
    return {
      severity: 'warning',
      icon: '🌐',
      title: 'Connection Error',
      text: 'Unable to load the PDF due to a network issue. Please check your connection and try again.',
      retryLabel: RETRY,
    };
  }
  return {
    severity: 'error',
    icon: '⚠️',
    title: 'PDF Viewer Error',
    text: 'Unable to display the PDF. This might be due to an unsupported format or rendering issue.',
    retryLabel: RETRY,
  };
}
