import { Component, type ErrorInfo, type ReactNode } from 'react';
import { errorReporting } from './errorReporting';

export interface FallbackProps {
  error: Error;
  resetErrorBoundary: () => void;
}

export interface ErrorBoundaryProps {
  children?: ReactNode;
  fallback: (props: FallbackProps) => ReactNode;
  onError?: (error: Error, info: ErrorInfo) => void;
  /** Called when the fallback's reset operation is used (not when `resetKeys` change). */
  onReset?: () => void;
  /** The boundary resets when the list's length or any element changes (compared by identity). */
  resetKeys?: readonly unknown[];
}

interface State {
  error: Error | null;
}

export function resetKeysChanged(previous: readonly unknown[] = [], next: readonly unknown[] = []): boolean {
  return previous.length !== next.length || previous.some((value, index) => !Object.is(value, next[index]));
}

function resetKeysText(keys: readonly unknown[] | undefined): string {
  return (keys ?? []).map((key) => String(key)).join(',');
}

export class ErrorBoundary extends Component<ErrorBoundaryProps, State> {
  override state: State = { error: null };

  static getDerivedStateFromError(error: unknown): State {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  override componentDidCatch(error: Error, info: ErrorInfo): void {
    errorReporting.captureError(error, {
      level: 'error',
      tags: { component: 'ErrorBoundary', environment: 'production' },
      extra: { componentStack: info.componentStack ?? '', resetKeys: resetKeysText(this.props.resetKeys) },
    });
    this.props.onError?.(error, info);
  }

  override componentDidUpdate(previousProps: ErrorBoundaryProps, previousState: State): void {
    // Only keys that changed after the failure reset it; the render that failed keeps its fallback.
    if (
      this.state.error !== null &&
      previousState.error !== null &&
      resetKeysChanged(previousProps.resetKeys, this.props.resetKeys)
    ) {
      this.setState({ error: null });
    }
  }

  private readonly reset = (): void => {
    this.props.onReset?.();
    this.setState({ error: null });
  };

  override render(): ReactNode {
    const { error } = this.state;
    if (error !== null) return this.props.fallback({ error, resetErrorBoundary: this.reset });
    return this.props.children;
  }
}
