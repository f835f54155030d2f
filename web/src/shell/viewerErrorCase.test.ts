import { describe, expect, it } from 'vitest';
import { aiPanelErrorText } from './AiPanelErrorFallback';
import { viewerErrorCase } from './viewerErrorCase';

describe('viewer fallback case', () => {
  it.each([
    ['Failed to fetch PDF', 'Invalid PDF File'],
    ['Document is ENCRYPTED and corrupt', 'Password Required'],
    ['Incorrect password', 'Password Required'],
    ['Out of memory while rendering', 'File Too Large'],
    ['NetworkError when attempting to fetch resource.', 'Connection Error'],
    ['This file is invalid', 'Invalid PDF File'],
    ['Could not render page 1', 'PDF Viewer Error'],
  ])('%j → %s', (message, title) => {
    expect(viewerErrorCase(message).title).toBe(title);
  });

  it('only the password case offers a different password', () => {
    expect(viewerErrorCase('password').retryLabel).toBe('Try Different Password');
    expect(viewerErrorCase('corrupt').retryLabel).toBe('Retry Loading');
  });
});

describe('AI panel fallback', () => {
  it.each([
    ['Venice returned 502', 'AI Service Unavailable'],
    ['API key missing', 'AI Service Unavailable'],
    ['api down', 'AI Panel Error'],
    ['undefined is not a function', 'AI Panel Error'],
  ])('%j → %s', (message, title) => {
    expect(aiPanelErrorText(message).title).toBe(title);
  });
});
