import { Alert, AlertTitle, Button } from '@mui/material';
import type { FallbackProps } from './ErrorBoundary';

export function aiPanelErrorText(message: string): { title: string; text: string } {
  if (message.includes('Venice') || message.includes('API')) {
    return {
      title: 'AI Service Unavailable',
      text: 'Unable to connect to the AI service. Please check your API key and try again.',
    };
  }
  return {
    title: 'AI Panel Error',
    text: 'The AI panel encountered an error but your PDF and annotations are safe.',
  };
}

/** Recovery view for the AI panel. */
export function AiPanelErrorFallback({ error, resetErrorBoundary }: FallbackProps) {
  const { title, text } = aiPanelErrorText(error.message);
  return (
    <Alert
      severity="warning"
      sx={{ m: 2 }}
      action={
        <Button color="inherit" size="small" onClick={resetErrorBoundary}>
          Retry AI Panel
        </Button>
      }
    >
      <AlertTitle>{title}</AlertTitle>
      {text}
    </Alert>
  );
}
