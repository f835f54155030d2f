import type { ReactNode } from 'react';
import ReactMarkdown, { type Components, type Options } from 'react-markdown';
import remarkGfm from 'remark-gfm';
import { Box } from '@mui/material';
import type { Theme } from '@mui/material/styles';

/** Stands in for a citation marker in the source, so Markdown parsing cannot touch it. */
export const markerToken = (index: number) => `\uE000${index}\uE001`;
const TOKEN = /\uE000(\d+)\uE001/g;

interface MdNode {
  type: string;
  value?: string;
  children?: MdNode[];
  data?: { hName?: string; hProperties?: Record<string, unknown> };
}

function markerNodes(value: string): MdNode[] {
  const nodes: MdNode[] = [];
  let last = 0;
  for (const match of value.matchAll(TOKEN)) {
    const at = match.index ?? 0;
    if (at > last) nodes.push({ type: 'text', value: value.slice(last, at) });
    nodes.push({ type: 'citationMarker', data: { hName: 'sup', hProperties: { dataMarker: match[1] } } });
    last = at + match[0].length;
  }
  if (last < value.length) nodes.push({ type: 'text', value: value.slice(last) });
  return nodes;
}

/** Turns marker tokens in prose into marker elements; inside code they become their text again. */
function remarkMarkers(options: { restore: (index: number) => string }) {
  const restore = (value: string) => value.replace(TOKEN, (_, index: string) => options.restore(Number(index)));
  const walk = (node: MdNode) => {
    if ((node.type === 'code' || node.type === 'inlineCode') && node.value) node.value = restore(node.value);
    if (!node.children) return;
    node.children = node.children.flatMap((child) => {
      if (child.type === 'text' && child.value?.includes('\uE000')) return markerNodes(child.value);
      walk(child);
      return [child];
    });
  };
  return (tree: MdNode) => walk(tree);
}

const markdownSx = (theme: Theme) => ({
  wordBreak: 'break-word' as const,
  '& > :first-of-type': { mt: 0 },
  '& > :last-child': { mb: 0 },
  '& h1': { ...theme.typography.h5, fontWeight: 700, mt: 2, mb: 1 },
  '& h2': { ...theme.typography.h6, fontWeight: 600, mt: 2, mb: 1 },
  '& h3, & h4, & h5, & h6': { ...theme.typography.subtitle1, fontWeight: 600, mt: 1.5, mb: 0.5 },
  '& p': { ...theme.typography.body2, lineHeight: 1.7, my: 1 },
  '& ul, & ol': { ...theme.typography.body2, lineHeight: 1.7, pl: 3, my: 1 },
  '& li': { mb: 0.5 },
  '& pre': {
    bgcolor: '#1e1e2e',
    color: '#e4e4ef',
    fontFamily: 'ui-monospace, SFMono-Regular, Menlo, Consolas, monospace',
    fontSize: 13,
    p: 1.5,
    borderRadius: 1,
    overflowX: 'auto',
    my: 1,
  },
  '& pre code': { fontFamily: 'inherit', bgcolor: 'transparent', p: 0 },
  '& :not(pre) > code': {
    fontFamily: 'ui-monospace, SFMono-Regular, Menlo, Consolas, monospace',
    fontSize: '0.875em',
    bgcolor: theme.palette.mode === 'dark' ? 'rgba(255,255,255,0.1)' : 'rgba(0,0,0,0.06)',
    px: 0.5,
    borderRadius: 0.5,
  },
  '& blockquote': {
    borderLeft: 4,
    borderColor: 'primary.main',
    color: 'text.secondary',
    fontStyle: 'italic',
    pl: 2,
    ml: 0,
    my: 1,
  },
  '& table': { borderCollapse: 'collapse', my: 1, fontSize: 13 },
  '& th, & td': { border: 1, borderColor: 'divider', px: 1, py: 0.5 },
  '& a': { color: 'primary.main' },
});

export interface MarkdownProps {
  text: string;
  /** Draws the marker whose token `markerToken(index)` stands in the text. */
  renderMarker?: (index: number) => ReactNode;
  /** The text a marker token stands for, where it lands inside code. */
  markerText?: (index: number) => string;
}

/** An AI answer as Markdown. Raw HTML is not rendered, and images are shown as their description so an answer cannot make the page load anything. */
export function Markdown({ text, renderMarker, markerText }: MarkdownProps) {
  const components: Components = {
    sup: ({ node, children, ...rest }) => {
      const marker = node?.properties?.dataMarker;
      if (marker !== undefined && renderMarker) return <>{renderMarker(Number(marker))}</>;
      return <sup {...rest}>{children}</sup>;
    },
    img: ({ alt }) => (alt ? <span>{alt}</span> : null),
    a: ({ node: _node, children, ...rest }) => (
      <a {...rest} target="_blank" rel="noopener noreferrer">
        {children}
      </a>
    ),
  };
  const plugins: Options['remarkPlugins'] = [remarkGfm];
  if (renderMarker) plugins.push([remarkMarkers, { restore: markerText ?? (() => '') }]);
  return (
    <Box sx={markdownSx}>
      <ReactMarkdown remarkPlugins={plugins} components={components} skipHtml>
        {text}
      </ReactMarkdown>
    </Box>
  );
}
