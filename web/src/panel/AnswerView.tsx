import { useEffect, useId, useMemo, useState } from 'react';
import { Box, ButtonBase, Chip, List, ListItemButton, Paper, Stack, Tooltip, Typography } from '@mui/material';
import { invoke } from '../bridge';
import { Markdown, markerToken } from './Markdown';
import type { AnswerReference, ParsedAnswer } from './types';

const QUOTE_LIMIT = 120;

/** The badge of a page whose text did not come from the PDF's own text layer. */
const SOURCE_BADGES: Record<string, { label: string; tooltip: string }> = {
  ocr: {
    label: 'Scanned · OCR',
    tooltip: "This page was OCR'd from a scanned image. OCR can introduce errors — verify against the original.",
  },
  mixed: { label: 'Mixed · OCR', tooltip: "This page has both native text and OCR'd text merged." },
  form: { label: 'Form', tooltip: "This page's content came from AcroForm widget values (fillable PDF)." },
};

export function parseAnswer(text: string): Promise<ParsedAnswer> {
  return invoke<ParsedAnswer>('panel.parseAnswer', { text });
}

/** What copying an answer puts on the clipboard: the answer without its references list, when it has one. */
export async function answerCopyText(text: string): Promise<string> {
  const parsed = await parseAnswer(text);
  return parsed.hasFootnotes ? parsed.mainText : text;
}

const shortQuote = (quote: string) => (quote.length > QUOTE_LIMIT ? `${quote.slice(0, QUOTE_LIMIT)}...` : quote);

/** The main text with each marker replaced by its token, and the text each token stands for. */
function tokenised(parsed: ParsedAnswer): { text: string; markers: ParsedAnswer['citationPositions'] } {
  const markers = [...parsed.citationPositions].sort((a, b) => a.position - b.position);
  let text = '';
  let last = 0;
  markers.forEach((marker, index) => {
    text += parsed.mainText.slice(last, marker.position) + markerToken(index);
    last = marker.endPosition;
  });
  return { text: text + parsed.mainText.slice(last), markers };
}

function CitationMarker({ number, reference, onChoose }: { number: number; reference?: AnswerReference; onChoose(): void }) {
  const title = reference ? `Page ${reference.page}: "${reference.quote}"` : `Citation ${number}`;
  return (
    <Tooltip title={title}>
      <ButtonBase
        component="sup"
        aria-label={title}
        onClick={onChoose}
        sx={{
          verticalAlign: 'super',
          fontSize: '0.7em',
          fontWeight: 700,
          color: 'primary.main',
          px: 0.25,
          borderRadius: 0.5,
          '&:hover, &.Mui-focusVisible': { bgcolor: 'action.hover' },
        }}
      >
        [{number}]
      </ButtonBase>
    </Tooltip>
  );
}

function SourceBadge({ source }: { source: string | undefined }) {
  const badge = source ? SOURCE_BADGES[source] : undefined;
  if (!badge) return null;
  return (
    <Tooltip title={badge.tooltip} describeChild>
      <Chip size="small" color="warning" variant="outlined" label={badge.label} sx={{ height: 20, fontSize: 11 }} />
    </Tooltip>
  );
}

interface ReferencesProps {
  references: AnswerReference[];
  pageSources: Record<string, string>;
  idPrefix: string;
  onNavigate(page: number): void;
}

function References({ references, pageSources, idPrefix, onNavigate }: ReferencesProps) {
  return (
    <Paper variant="outlined" sx={{ mt: 2, p: 1.5, bgcolor: 'action.hover' }}>
      <Typography variant="subtitle2" component="h4" sx={{ fontWeight: 700, mb: 0.5 }}>
        References
      </Typography>
      <List dense disablePadding>
        {references.map((reference) => (
          <Tooltip key={reference.number} title="Click to navigate to page" placement="left" describeChild>
            <ListItemButton
              id={`${idPrefix}-${reference.number}`}
              onClick={() => onNavigate(reference.page)}
              sx={{ borderRadius: 1, px: 1, alignItems: 'flex-start', flexDirection: 'column', scrollMarginTop: 8 }}
            >
              <Stack direction="row" spacing={1} alignItems="center">
                <Typography variant="caption" sx={{ fontWeight: 700, color: 'primary.main' }}>
                  [{reference.number}]
                </Typography>
                <Typography variant="caption" sx={{ fontWeight: 600 }}>
                  Page {reference.page}
                </Typography>
                <SourceBadge source={pageSources[String(reference.page)]} />
              </Stack>
              <Typography variant="caption" color="text.secondary" sx={{ fontStyle: 'italic' }}>
                {`— ${shortQuote(reference.quote)}`}
              </Typography>
            </ListItemButton>
          </Tooltip>
        ))}
      </List>
    </Paper>
  );
}

export interface AnswerViewProps {
  text: string;
  complete: boolean;
  pageSources: Record<string, string>;
  onNavigate(page: number): void;
}

/**
 * An answer as Markdown. Once complete, an answer that carries numbered references shows its
 * markers raised (each leading to its reference) and the references below, each leading to its page.
 */
export function AnswerView({ text, complete, pageSources, onNavigate }: AnswerViewProps) {
  const [parsed, setParsed] = useState<{ text: string; answer: ParsedAnswer } | null>(null);
  const idPrefix = `answer-ref-${useId().replace(/:/g, '')}`;

  useEffect(() => {
    if (!complete) return;
    let live = true;
    parseAnswer(text).then(
      (answer) => live && setParsed({ text, answer }),
      (failure) => console.error('Failed to read the answer references:', failure),
    );
    return () => {
      live = false;
    };
  }, [text, complete]);

  const answer = complete && parsed?.text === text && parsed.answer.hasFootnotes ? parsed.answer : null;
  const marked = useMemo(() => (answer ? tokenised(answer) : null), [answer]);
  if (!answer || !marked) return <Markdown text={text} />;

  const byNumber = new Map(answer.references.map((reference) => [reference.number, reference]));
  const scrollTo = (number: number) => {
    const target = document.getElementById(`${idPrefix}-${number}`);
    target?.scrollIntoView?.({ behavior: 'smooth', block: 'nearest' });
    target?.focus({ preventScroll: true });
  };
  return (
    <Box>
      <Markdown
        text={marked.text}
        markerText={(index) => marked.markers[index]?.matchText ?? ''}
        renderMarker={(index) => {
          const number = marked.markers[index]?.number ?? 0;
          return <CitationMarker number={number} reference={byNumber.get(number)} onChoose={() => scrollTo(number)} />;
        }}
      />
      <References references={answer.references} pageSources={pageSources} idPrefix={idPrefix} onNavigate={onNavigate} />
    </Box>
  );
}
