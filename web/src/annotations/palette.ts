/** The highlight colours, in the order the picker shows them. */
export const HIGHLIGHT_COLORS = [
  { name: 'yellow', value: '#FFEB3B', label: 'Yellow' },
  { name: 'teal', value: '#17A396', label: 'Teal (Brand)' },
  { name: 'green', value: '#4CAF50', label: 'Green' },
  { name: 'blue', value: '#2196F3', label: 'Blue' },
  { name: 'pink', value: '#E91E63', label: 'Pink' },
  { name: 'orange', value: '#FF9800', label: 'Orange' },
  { name: 'purple', value: '#9C27B0', label: 'Purple' },
  { name: 'red', value: '#F44336', label: 'Red' },
] as const;

export type HighlightColor = (typeof HIGHLIGHT_COLORS)[number]['value'];

export const DEFAULT_HIGHLIGHT_COLOR: HighlightColor = '#FFEB3B';
