import { useState } from 'react';
import { Box, Button, ListItemText, Menu, MenuItem, TextField, ToggleButton, ToggleButtonGroup, Tooltip, Typography } from '@mui/material';
import BoltIcon from '@mui/icons-material/Bolt';
import type { KnowledgeMode, PanelScope } from './types';

export const QUICK_PROMPTS: ReadonlyArray<{ id: string; label: string; prompt: string | null }> = [
  { id: 'generate-summary', label: 'Generate Document Summary', prompt: null },
  { id: 'summarize', label: 'Summarize this section', prompt: 'Summarize the key points from this section of the document.' },
  { id: 'explain', label: 'Explain in simple terms', prompt: 'Explain this section in simple, easy-to-understand terms.' },
  { id: 'key-findings', label: 'Extract key findings', prompt: 'What are the key findings, conclusions, or main arguments presented?' },
  { id: 'questions', label: 'Generate study questions', prompt: 'Generate study questions based on this content that would help someone understand the material.' },
  { id: 'action-items', label: 'Extract action items', prompt: 'What action items, recommendations, or next steps are mentioned in this section?' },
  { id: 'definitions', label: 'Define key terms', prompt: 'Define and explain the key technical terms or concepts mentioned in this section.' },
];

export const RESPONSE_STYLES: ReadonlyArray<{ value: number; label: string; description: string }> = [
  { value: 0, label: 'Precise', description: 'Most factual and deterministic' },
  { value: 0.3, label: 'Factual', description: 'Balanced for accuracy' },
  { value: 0.7, label: 'Balanced', description: 'Creative yet grounded' },
  { value: 1, label: 'Creative', description: 'More varied responses' },
];

/** The scope buttons' tooltips and the caption under them. */
export function scopeTexts(scope: PanelScope, page: number, hasSelection: boolean) {
  return {
    tooltips: {
      document: 'Ask questions about the entire document',
      page: `Ask questions about page ${page} only`,
      selection: hasSelection ? 'Ask questions about your selected text' : 'Select some text first to enable this',
    },
    caption:
      scope === 'document'
        ? 'AI will consider all pages'
        : scope === 'page'
          ? `AI will focus on page ${page}`
          : hasSelection
            ? 'AI will analyze your selected text'
            : 'Highlight text in the PDF to enable',
  };
}

export function QuickPrompts({ onPick, disabled }: { onPick: (id: string, prompt: string | null) => void; disabled: boolean }) {
  const [anchor, setAnchor] = useState<HTMLElement | null>(null);
  return (
    <>
      <Button
        size="small"
        variant="outlined"
        startIcon={<BoltIcon />}
        aria-haspopup="menu"
        aria-expanded={anchor !== null}
        disabled={disabled}
        onClick={(event) => setAnchor(event.currentTarget)}
      >
        Quick Prompts
      </Button>
      <Menu anchorEl={anchor} open={anchor !== null} onClose={() => setAnchor(null)}>
        {QUICK_PROMPTS.map((item) => (
          <MenuItem
            key={item.id}
            onClick={() => {
              setAnchor(null);
              onPick(item.id, item.prompt);
            }}
          >
            {item.label}
          </MenuItem>
        ))}
      </Menu>
    </>
  );
}

export interface AskOptionsProps {
  scope: PanelScope;
  onScope: (scope: PanelScope) => void;
  knowledgeMode: KnowledgeMode;
  onKnowledgeMode: (mode: KnowledgeMode) => void;
  temperature: number;
  onTemperature: (value: number) => void;
  currentPage: number;
  hasSelection: boolean;
}

/** Scope, knowledge source and response style. */
export function AskOptions(props: AskOptionsProps) {
  const texts = scopeTexts(props.scope, props.currentPage, props.hasSelection);
  const scopes: Array<[PanelScope, string]> = [
    ['document', 'Whole doc'],
    ['page', 'This page'],
    ['selection', 'Selection'],
  ];
  return (
    <Box sx={{ display: 'grid', gap: 2 }}>
      <Box>
        <Typography id="ask-scope-label" variant="caption" sx={{ fontWeight: 600, display: 'block', mb: 0.5 }}>
          Ask AI about:
        </Typography>
        <ToggleButtonGroup
          exclusive
          fullWidth
          size="small"
          aria-labelledby="ask-scope-label"
          value={props.scope}
          onChange={(_, value: PanelScope | null) => value && props.onScope(value)}
        >
          {scopes.map(([value, label]) => (
            <Tooltip key={value} title={texts.tooltips[value]}>
              <Box component="span" sx={{ flex: 1, display: 'flex' }}>
                <ToggleButton
                  value={value}
                  disabled={value === 'selection' && !props.hasSelection}
                  sx={{ flex: 1 }}
                >
                  {label}
                </ToggleButton>
              </Box>
            </Tooltip>
          ))}
        </ToggleButtonGroup>
        <Typography variant="caption" color="text.secondary">
          {texts.caption}
        </Typography>
      </Box>
      <Box>
        <Typography id="knowledge-source-label" variant="caption" sx={{ fontWeight: 600, display: 'block', mb: 0.5 }}>
          Knowledge Source
        </Typography>
        <ToggleButtonGroup
          exclusive
          fullWidth
          size="small"
          aria-labelledby="knowledge-source-label"
          value={props.knowledgeMode}
          onChange={(_, value: KnowledgeMode | null) => value && props.onKnowledgeMode(value)}
        >
          <ToggleButton value="document">Document only</ToggleButton>
          <ToggleButton value="document-plus">Document + AI knowledge</ToggleButton>
        </ToggleButtonGroup>
      </Box>
      <TextField
        select
        size="small"
        label="Response Style"
        value={props.temperature}
        onChange={(event) => props.onTemperature(Number(event.target.value))}
        SelectProps={{ renderValue: (value) => RESPONSE_STYLES.find((s) => s.value === value)?.label ?? String(value) }}
      >
        {RESPONSE_STYLES.map((style) => (
          <MenuItem key={style.value} value={style.value}>
            <ListItemText primary={style.label} secondary={style.description} />
          </MenuItem>
        ))}
      </TextField>
    </Box>
  );
}
