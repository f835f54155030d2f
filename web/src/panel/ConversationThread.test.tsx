import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { ConversationThread } from './ConversationThread';
import type { ConversationTurn } from './types';

const turns: ConversationTurn[] = [
  { id: 't1', timestamp: 1, question: 'When is the fee due?', answer: 'On receipt [1].', scope: 'document', citations: [3, 5] },
  { id: 't2', timestamp: 2, question: 'And late?', answer: 'Five percent.', scope: 'page', pageNumber: 4, citations: [] },
];

afterEach(cleanup);

describe('ConversationThread', () => {
  it('shows each turn as a You and a Venice AI bubble, with sources that lead to their pages', () => {
    const onNavigate = vi.fn();
    const onOpenHistory = vi.fn();
    render(<ConversationThread turns={turns} pendingQuestion={null} live={null} onNavigate={onNavigate} onOpenHistory={onOpenHistory} />);
    const log = screen.getByRole('log', { name: 'Conversation' });
    expect(within(log).getAllByText(/^(You|Venice AI)$/).map((label) => label.textContent)).toEqual(['You', 'Venice AI', 'You', 'Venice AI']);
    expect(within(log).getByText('On receipt [1].')).toBeTruthy();
    expect(within(log).getAllByText('Sources:')).toHaveLength(1);
    fireEvent.click(within(log).getByRole('button', { name: 'p.5' }));
    expect(onNavigate.mock.calls).toEqual([[5]]);
    fireEvent.click(screen.getByRole('button', { name: 'View full history & export' }));
    expect(onOpenHistory).toHaveBeenCalledTimes(1);
    expect(screen.queryByText('Ask Anything')).toBeNull();
  });

  it('shows the question being answered with its live answer, and keeps the end in view as it grows', () => {
    const props = { turns, onNavigate: () => {}, onOpenHistory: () => {} };
    const { rerender } = render(<ConversationThread {...props} pendingQuestion="What else?" live={<p>Part</p>} />);
    const log = screen.getByRole('log', { name: 'Conversation' });
    let height = 500;
    Object.defineProperty(log, 'scrollHeight', { configurable: true, get: () => height });
    height = 900;
    rerender(<ConversationThread {...props} pendingQuestion="What else?" live={<p>Part of the answer</p>} />);
    expect(log.scrollTop).toBe(900);
    const mine = within(log).getAllByText('You');
    expect(mine).toHaveLength(3);
    expect(within(log).getByText('What else?')).toBeTruthy();
    expect(within(log).getByText('Part of the answer')).toBeTruthy();
  });

  it('without turns or a question invites one', () => {
    const { rerender } = render(<ConversationThread turns={[]} pendingQuestion={null} live={null} onNavigate={() => {}} onOpenHistory={() => {}} />);
    expect(screen.getByText('Ask Anything')).toBeTruthy();
    expect(screen.getByText('Ask questions about your document and get AI-powered answers with citations.')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'View full history & export' })).toBeNull();
    rerender(<ConversationThread turns={[]} pendingQuestion="First?" live={null} onNavigate={() => {}} onOpenHistory={() => {}} />);
    expect(screen.queryByText('Ask Anything')).toBeNull();
    expect(screen.getByText('First?')).toBeTruthy();
  });
});
