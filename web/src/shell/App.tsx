import { BrowserRouter } from 'react-router-dom';
import { ColorModeProvider } from './ColorModeProvider';
import { ErrorBoundary } from './ErrorBoundary';
import { GeneralErrorFallback } from './GeneralErrorFallback';
import { NotificationProvider } from './Notifications';
import { AppRoutes } from './routes';

/** Root view: colour mode, the application's error boundary, notifications, router and routes. */
export function App() {
  return (
    <ColorModeProvider>
      <ErrorBoundary fallback={(props) => <GeneralErrorFallback {...props} />}>
        <NotificationProvider>
          <BrowserRouter>
            <AppRoutes />
          </BrowserRouter>
        </NotificationProvider>
      </ErrorBoundary>
    </ColorModeProvider>
  );
}
