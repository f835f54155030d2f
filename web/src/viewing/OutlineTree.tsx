import { useEffect, useState } from 'react';
import { Box, ButtonBase, CircularProgress, IconButton, Stack, Typography } from '@mui/material';
import ChevronRightIcon from '@mui/icons-material/ChevronRight';
import TocIcon from '@mui/icons-material/Toc';
import { documentOutline, type OutlineItem } from './api';

function OutlineNode({ item, depth, onNavigate }: { item: OutlineItem; depth: number; onNavigate: (page: number) => void }) {
  const [expanded, setExpanded] = useState(depth === 0);
  const hasChildren = item.children.length > 0;
  const navigate = () => {
    if (item.page === null) return;
    try {
      onNavigate(item.page);
    } catch (error) {
      console.error('[PdfOutlineTree] Failed to navigate to destination:', error);
    }
  };
  return (
    <Box component="li" role="treeitem" aria-expanded={hasChildren ? expanded : undefined} aria-level={depth + 1} sx={{ listStyle: 'none' }}>
      <Stack direction="row" alignItems="center" sx={{ pl: depth * 4, pr: 1 }}>
        {hasChildren ? (
          <IconButton
            size="small"
            aria-label={expanded ? `Collapse ${item.title}` : `Expand ${item.title}`}
            onClick={() => setExpanded((value) => !value)}
            sx={{ p: 0.5 }}
          >
            <ChevronRightIcon fontSize="small" sx={{ transition: 'transform 150ms', transform: expanded ? 'rotate(90deg)' : 'none' }} />
          </IconButton>
        ) : (
          <Box sx={{ width: 28, flex: 'none' }} />
        )}
        <ButtonBase
          onClick={navigate}
          disabled={item.page === null}
          sx={{
            flex: 1,
            minWidth: 0,
            justifyContent: 'space-between',
            gap: 2,
            px: 2,
            py: 1.25,
            borderRadius: 1.5,
            textAlign: 'left',
            '&:hover': { bgcolor: 'action.hover' },
            '&.Mui-focusVisible': { outline: '2px solid', outlineColor: 'primary.main' },
          }}
        >
          <Typography
            variant="body2"
            sx={{
              fontWeight: item.bold ? 700 : depth === 0 ? 600 : 400,
              fontStyle: item.italic ? 'italic' : 'normal',
              overflow: 'hidden',
              textOverflow: 'ellipsis',
              display: '-webkit-box',
              WebkitLineClamp: 2,
              WebkitBoxOrient: 'vertical',
            }}
          >
            {item.title || 'Untitled'}
          </Typography>
          {item.page !== null && (
            <Typography variant="caption" color="text.secondary" sx={{ flex: 'none', fontVariantNumeric: 'tabular-nums' }}>
              {item.page}
            </Typography>
          )}
        </ButtonBase>
      </Stack>
      {hasChildren && expanded && (
        <Box component="ul" role="group" sx={{ m: 0, p: 0 }}>
          {item.children.map((child, index) => (
            <OutlineNode key={index} item={child} depth={depth + 1} onNavigate={onNavigate} />
          ))}
        </Box>
      )}
    </Box>
  );
}

/** The Outline tab: the document's bookmarks as a tree that navigates to their pages. */
export function OutlineTree({ docId, onNavigate }: { docId: string; onNavigate: (page: number) => void }) {
  const [items, setItems] = useState<OutlineItem[] | null>(null);

  useEffect(() => {
    let live = true;
    setItems(null);
    documentOutline(docId).then(
      (outline) => live && setItems(outline),
      (error: unknown) => {
        if (!live) return;
        console.warn('[PdfOutlineTree] Failed to load the outline:', error);
        setItems([]);
      },
    );
    return () => {
      live = false;
    };
  }, [docId]);

  if (items === null) {
    return (
      <Stack alignItems="center" sx={{ py: 10 }}>
        <CircularProgress size={24} />
      </Stack>
    );
  }
  if (items.length === 0) {
    return (
      <Stack alignItems="center" spacing={2} sx={{ py: 12, px: 6, textAlign: 'center' }}>
        <TocIcon sx={{ fontSize: 40, color: 'text.disabled' }} />
        <Typography variant="subtitle2" sx={{ fontWeight: 700 }}>
          No Outline Available
        </Typography>
        <Typography variant="body2" color="text.secondary">
          This PDF doesn&apos;t contain bookmarks or a table of contents.
        </Typography>
      </Stack>
    );
  }
  return (
    <Box sx={{ flex: 1, minHeight: 0, overflowY: 'auto', py: 2 }}>
      <Typography variant="subtitle2" sx={{ fontWeight: 700, px: 4, pb: 2 }}>
        Table of Contents
      </Typography>
      <Box component="ul" role="tree" aria-label="Table of Contents" sx={{ m: 0, p: 0, px: 1 }}>
        {items.map((item, index) => (
          <OutlineNode key={index} item={item} depth={0} onNavigate={onNavigate} />
        ))}
      </Box>
    </Box>
  );
}
