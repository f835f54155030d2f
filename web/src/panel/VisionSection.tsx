import { useState } from 'react';
import {
  Alert,
  AlertTitle,
  Box,
  Button,
  ButtonBase,
  Chip,
  CircularProgress,
  Collapse,
  FormControl,
  InputLabel,
  ListSubheader,
  MenuItem,
  Paper,
  Select,
  Stack,
  TextField,
  Typography,
} from '@mui/material';
import ExpandMoreIcon from '@mui/icons-material/ExpandMore';
import ImageSearchIcon from '@mui/icons-material/ImageSearch';
import { renderUrl } from '../viewing/pageGeometry';
import { Markdown } from './Markdown';
import { useVisionAnalysis, type VisionFailure, type VisionModels } from './useVisionAnalysis';

const VISION_PROMPTS: { label: string; question: string }[] = [
  { label: 'What does this image show?', question: 'Describe what you see in this image in detail.' },
  {
    label: 'Explain this diagram/chart',
    question: 'Explain what this diagram or chart is showing, including any data trends or key insights.',
  },
  {
    label: 'Summarize this comic page',
    question: 'Summarize what happens in this comic page, including dialogue and visual storytelling.',
  },
  { label: 'Extract text from image', question: 'Extract and transcribe all text visible in this image.' },
  {
    label: 'Analyze visual elements',
    question: 'Analyze the visual design, layout, colors, and artistic choices in this image.',
  },
];

/** The preview is drawn at this scale; the image sent is the engine's own, at twice the page size. */
const PREVIEW_SCALE = 1;

function ModelSelect({ models, value, onChange }: { models: VisionModels | null; value: string; onChange(id: string): void }) {
  const option = (model: { id: string; name: string }) => (
    <MenuItem key={model.id} value={model.id}>
      {model.id === models?.recommended ? `${model.name} (Recommended)` : model.name}
    </MenuItem>
  );
  return (
    <FormControl size="small" fullWidth>
      <InputLabel id="vision-model-label">Vision Model</InputLabel>
      <Select labelId="vision-model-label" label="Vision Model" value={models ? value : ''} onChange={(event) => onChange(event.target.value)}>
        {models && models.private.length > 0 && <ListSubheader>Private Models</ListSubheader>}
        {models?.private.map(option)}
        {models && models.frontier.length > 0 && <ListSubheader>Frontier Models (Not Private)</ListSubheader>}
        {models?.frontier.map(option)}
      </Select>
    </FormControl>
  );
}

function FailureNotice({ failure }: { failure: VisionFailure }) {
  const { error } = failure;
  return (
    <Alert
      severity={error.type === 'rate_limit' ? 'warning' : 'error'}
      action={
        error.retryable ? (
          <Button color="inherit" size="small" onClick={failure.retry}>
            Retry
          </Button>
        ) : undefined
      }
    >
      <AlertTitle>{error.type === 'rate_limit' ? 'Rate Limit Reached' : 'Analysis Error'}</AlertTitle>
      {error.userMessage}
    </Alert>
  );
}

const StepTitle = ({ children }: { children: string }) => (
  <Typography variant="subtitle2" sx={{ fontWeight: 700, mb: 1 }}>
    {children}
  </Typography>
);

export interface VisionSectionProps {
  fileHash: string;
  docId: string | null;
  currentPage: number;
  onNavigate(page: number): void;
}

/** "Vision Analysis": the current page as an image, and a question about it for a vision model. */
export function VisionSection({ fileHash, docId, currentPage, onNavigate }: VisionSectionProps) {
  const [open, setOpen] = useState(false);
  const vision = useVisionAnalysis({ fileHash, currentPage, active: open, onNavigate });
  const { extracted, question } = vision;
  const extractedHere = extracted?.page === currentPage;
  const canAnalyze = question.trim() !== '' && !vision.analyzing && vision.model !== '';

  return (
    <Paper variant="outlined" sx={{ overflow: 'hidden' }}>
      <ButtonBase
        aria-expanded={open}
        aria-controls="vision-analysis-body"
        onClick={() => setOpen((current) => !current)}
        sx={{ width: '100%', justifyContent: 'flex-start', gap: 1, px: 2, py: 1.5, '&.Mui-focusVisible': { bgcolor: 'action.focus' } }}
      >
        <ImageSearchIcon fontSize="small" color="primary" />
        <Typography variant="subtitle2" sx={{ fontWeight: 700, flex: 1, textAlign: 'left' }}>
          Vision Analysis (Comics, Diagrams, Images)
        </Typography>
        <ExpandMoreIcon fontSize="small" sx={{ transform: open ? 'rotate(180deg)' : 'none', transition: 'transform 150ms' }} />
      </ButtonBase>
      <Collapse in={open} unmountOnExit>
        <Stack id="vision-analysis-body" spacing={2} sx={{ px: 2, pb: 2 }}>
          <Box>
            <StepTitle>Step 1: Extract Current Page</StepTitle>
            <Button
              variant="outlined"
              size="small"
              onClick={() => void vision.extract()}
              disabled={vision.extracting || extractedHere}
              startIcon={vision.extracting ? <CircularProgress size={14} /> : undefined}
            >
              {extractedHere ? `Page ${currentPage} Extracted` : 'Extract Page as Image'}
            </Button>
            {extracted && (
              <>
                <Typography variant="body2" color="success.main" sx={{ mt: 1 }}>
                  {`✓ Page ${extracted.page} ready (${extracted.width}x${extracted.height}px)`}
                </Typography>
                {docId && (
                  <Box
                    component="img"
                    src={renderUrl(docId, extracted.page, PREVIEW_SCALE)}
                    alt={`Page ${extracted.page}`}
                    sx={{ display: 'block', mt: 1, maxWidth: '100%', maxHeight: 240, objectFit: 'contain', border: 1, borderColor: 'divider', borderRadius: 1 }}
                  />
                )}
              </>
            )}
          </Box>
          {extracted && (
            <Box>
              <StepTitle>Step 2: Ask About the Image</StepTitle>
              <Stack spacing={1.5}>
                <ModelSelect models={vision.models} value={vision.model} onChange={vision.setModel} />
                <Stack direction="row" spacing={0.75} useFlexGap flexWrap="wrap">
                  {VISION_PROMPTS.map((prompt) => (
                    <Chip key={prompt.label} size="small" variant="outlined" label={prompt.label} onClick={() => vision.setQuestion(prompt.question)} />
                  ))}
                </Stack>
                <TextField
                  label="Your question about this image"
                  size="small"
                  multiline
                  minRows={2}
                  fullWidth
                  value={question}
                  onChange={(event) => vision.setQuestion(event.target.value)}
                  onKeyDown={(event) => {
                    if (event.key === 'Enter' && (event.ctrlKey || event.metaKey) && canAnalyze) {
                      event.preventDefault();
                      void vision.analyze(question);
                    }
                  }}
                />
                <Button
                  variant="contained"
                  onClick={() => void vision.analyze(question)}
                  disabled={!canAnalyze}
                  startIcon={vision.analyzing ? <CircularProgress size={14} color="inherit" /> : <ImageSearchIcon fontSize="small" />}
                >
                  {vision.analyzing ? 'Analyzing...' : 'Analyze Image'}
                </Button>
              </Stack>
            </Box>
          )}
          {vision.failure && <FailureNotice failure={vision.failure} />}
          {vision.answer !== null && (
            <Box aria-live="polite">
              <StepTitle>Analysis Result:</StepTitle>
              <Markdown text={vision.answer} />
            </Box>
          )}
        </Stack>
      </Collapse>
    </Paper>
  );
}
