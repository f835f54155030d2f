import { Box, CircularProgress } from '@mui/material';

/** Shown while a page's code loads. */
export function PageLoading() {
  return (
    <Box role="progressbar" aria-label="Loading" sx={{ minHeight: '100vh', display: 'grid', placeItems: 'center' }}>
      <CircularProgress />
    </Box>
  );
}
