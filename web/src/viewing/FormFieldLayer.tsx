import { memo } from 'react';
import { Box, Button, Tooltip } from '@mui/material';
import { isChecked, pageControls, shownText, type FieldControl, type FormField, type FormValues } from './formFields';

const ACCENT = '#667eea';

const boxStyle = (c: FieldControl) => ({
  position: 'absolute' as const,
  left: c.left,
  top: c.top,
  width: c.width,
  height: c.height,
  boxSizing: 'border-box' as const,
  pointerEvents: 'auto' as const,
  margin: 0,
});

const textStyle = (c: FieldControl) => ({
  ...boxStyle(c),
  fontSize: c.fontSize,
  padding: '0 2px',
  border: '1px solid rgba(102, 126, 234, 0.4)',
  borderRadius: 2,
  background: 'rgba(255, 255, 255, 0.85)',
  color: '#111',
});

function FieldInput({ control, values, onChange }: { control: FieldControl; values: FormValues; onChange: (name: string, value: string | boolean) => void }) {
  const { field } = control;
  if (field.type === 'checkbox') {
    return (
      <input
        type="checkbox"
        data-field={field.name}
        title={field.name}
        aria-label={field.name}
        checked={isChecked(field, values)}
        onChange={(event) => onChange(field.name, event.target.checked)}
        style={{ ...boxStyle(control), accentColor: ACCENT }}
      />
    );
  }
  if (field.type === 'dropdown' && field.options.length > 0) {
    return (
      <select
        data-field={field.name}
        title={field.name}
        aria-label={field.name}
        value={shownText(field, values)}
        onChange={(event) => onChange(field.name, event.target.value)}
        style={textStyle(control)}
      >
        <option value="">--</option>
        {field.options.map((option) => (
          <option key={option} value={option}>
            {option}
          </option>
        ))}
      </select>
    );
  }
  // Text fields, and radio groups: a radio takes one of its export values as text.
  return (
    <input
      type="text"
      data-field={field.name}
      title={field.name}
      aria-label={field.name}
      placeholder={field.name}
      value={shownText(field, values)}
      onChange={(event) => onChange(field.name, event.target.value)}
      style={textStyle(control)}
    />
  );
}

export interface FormFieldLayerProps {
  fields: readonly FormField[];
  /** 0-based page index. */
  pageIndex: number;
  pixelsPerPoint: number;
  values: FormValues;
  onChange: (name: string, value: string | boolean) => void;
}

/** Input controls over a page's form fields; clicks elsewhere pass through to the page. */
export const FormFieldLayer = memo(function FormFieldLayer({ fields, pageIndex, pixelsPerPoint, values, onChange }: FormFieldLayerProps) {
  const controls = pageControls(fields, pageIndex, pixelsPerPoint);
  if (controls.length === 0) return null;
  return (
    <div data-form-layer="" style={{ position: 'absolute', inset: 0, pointerEvents: 'none', zIndex: 3 }} onMouseDown={(event) => event.stopPropagation()}>
      {controls.map((control) => (
        <FieldInput key={control.id} control={control} values={values} onChange={onChange} />
      ))}
    </div>
  );
});

/** The floating button that downloads the filled copy. */
export function DownloadFilledButton({ busy, onClick }: { busy: boolean; onClick: () => void }) {
  return (
    <Tooltip title="Download PDF with filled form fields">
      <Box sx={{ position: 'absolute', right: 24, bottom: 24, zIndex: 5 }}>
        <Button
          variant="contained"
          disabled={busy}
          onClick={onClick}
          sx={{ bgcolor: ACCENT, borderRadius: 6, textTransform: 'none', fontWeight: 600, '&:hover': { bgcolor: '#5a6fd6' } }}
        >
          Download Filled PDF
        </Button>
      </Box>
    </Tooltip>
  );
}
