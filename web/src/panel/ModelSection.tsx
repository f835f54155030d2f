import { useCallback, useEffect, useRef, useState } from 'react';
import { Box, Chip, ListSubheader, MenuItem, Stack, TextField, Tooltip, Typography } from '@mui/material';
import LockIcon from '@mui/icons-material/Lock';
import PublicIcon from '@mui/icons-material/Public';
import { localStore } from '../storage/localStore';
import { panelEngine, PREFERRED_MODEL_KEY, type AutoModel, type ModelEntry } from './panelEngine';
import { PrivacyChoiceDialog } from './PrivacyChoiceDialog';
import { isAnonymized, type Sanitization } from './useSanitization';

/** The current model: the stored preference, the document's automatic choice, or the user's pick. */
export function useModelChoice(fileHash: string, profileReady: boolean) {
  const [models, setModels] = useState<ModelEntry[]>([]);
  const [current, setCurrent] = useState('');
  const [auto, setAuto] = useState<{ model: AutoModel; type: string | null } | null>(null);
  const chosen = useRef(false);
  // The document whose profile has come back (or failed): its type is known from then on.
  const [profiledHash, setProfiledHash] = useState('');

  useEffect(() => {
    let live = true;
    panelEngine.models().then(
      (list) => live && setModels(list),
      (error: unknown) => console.warn('[AiPanel] Could not list the models:', error),
    );
    panelEngine.initialModel().then(
      (model) => live && model && setCurrent((c) => c || model),
      (error: unknown) => console.warn('[AiPanel] Could not read the initial model:', error),
    );
    return () => {
      live = false;
    };
  }, []);

  // The document's profile picks a model once per document, unless the user already has.
  const profiled = useRef('');
  useEffect(() => {
    if (!fileHash || !profileReady || profiled.current === fileHash) return;
    profiled.current = fileHash;
    let live = true;
    panelEngine.profile(fileHash).then(
      ({ autoModel, classification }) => {
        if (live) setProfiledHash(fileHash);
        if (!live || !autoModel) return;
        setAuto({ model: autoModel, type: classification?.type ?? null });
        if (!chosen.current) setCurrent(autoModel.id);
      },
      (error: unknown) => {
        if (live) setProfiledHash(fileHash);
        console.warn('[AiPanel] Could not profile the document:', error);
      },
    );
    return () => {
      live = false;
    };
  }, [fileHash, profileReady]);

  const apply = useCallback((id: string) => {
    chosen.current = true;
    setCurrent(id);
    localStore.setItem(PREFERRED_MODEL_KEY, id);
  }, []);

  return {
    models,
    current,
    currentEntry: models.find((m) => m.id === current),
    auto: auto && auto.model.id === current ? auto : null,
    apply,
    /** The document's type is settled (suggestions wait for it, so they fit the document). */
    profiled: profiledHash === fileHash,
  };
}

export type ModelChoice = ReturnType<typeof useModelChoice>;

function modelItems(models: ModelEntry[]) {
  const privateModels = models.filter((m) => !isAnonymized(m));
  const frontier = models.filter(isAnonymized);
  return [
    <ListSubheader key="private">Private Models - Full Privacy</ListSubheader>,
    ...privateModels.map((m) => (
      <MenuItem key={m.id} value={m.id}>
        {m.name}
      </MenuItem>
    )),
    ...(frontier.length ? [<ListSubheader key="frontier">Frontier Models - Anonymized (Not Private)</ListSubheader>] : []),
    ...frontier.map((m) => (
      <MenuItem key={m.id} value={m.id}>
        <Box component="span" sx={{ flex: 1 }}>
          {m.name}
        </Box>
        <Chip label="BETA" size="small" color="warning" variant="outlined" sx={{ ml: 1, height: 18, fontSize: 10 }} />
      </MenuItem>
    )),
  ];
}

/** "AI Model": the picker and what the choice means for the document's privacy. */
export function ModelSection({ choice, privacy }: { choice: ModelChoice; privacy: Sanitization }) {
  const known = choice.models.some((m) => m.id === choice.current);
  const anonymized = isAnonymized(choice.currentEntry);
  return (
    <Box component="section" aria-labelledby="ai-model-heading" sx={{ px: 3, pt: 2 }}>
      <Typography id="ai-model-heading" component="h3" variant="subtitle2" sx={{ fontWeight: 700, mb: 1 }}>
        AI Model
      </Typography>
      <TextField
        select
        fullWidth
        size="small"
        label="Model"
        value={known ? choice.current : ''}
        onChange={(event) => privacy.select(event.target.value)}
        disabled={choice.models.length === 0}
      >
        {modelItems(choice.models)}
      </TextField>
      <Stack direction="row" spacing={1} useFlexGap flexWrap="wrap" sx={{ mt: 1 }}>
        {anonymized ? (
          <>
            <Chip size="small" color="warning" icon={<PublicIcon />} label="Anonymized - Data sent to external provider" />
            {privacy.useSanitized && privacy.record ? (
              <Tooltip title="Click to preview sanitized text">
                <Chip
                  size="small"
                  color="success"
                  variant="outlined"
                  label={`PII Sanitized (${privacy.record.entities.length} items redacted) - Preview`}
                  onClick={privacy.openPreview}
                />
              </Tooltip>
            ) : (
              <Chip size="small" variant="outlined" label="Not sanitized" onClick={privacy.openSanitize} />
            )}
          </>
        ) : (
          <Chip size="small" color="success" icon={<LockIcon />} label="Private - Data never leaves Venice" />
        )}
        {choice.auto?.type && <Chip size="small" variant="outlined" label={`${choice.auto.type.toUpperCase()} document`} />}
        {choice.auto && <Chip size="small" variant="outlined" color="primary" label={`Auto-selected: ${choice.auto.model.name}`} />}
      </Stack>
      <PrivacyChoiceDialog privacy={privacy} />
    </Box>
  );
}
