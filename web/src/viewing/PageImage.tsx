import { useState } from 'react';
import { Box, Skeleton } from '@mui/material';
import type { PageInfo } from './documentTypes';
import { displaySize, renderUrl } from './pageGeometry';

/** One rendered page. A page that fails to render throws, so the viewer's boundary shows it. */
export function PageImage({ docId, pageNumber, page }: { docId: string; pageNumber: number; page: PageInfo }) {
  const [status, setStatus] = useState<'loading' | 'loaded' | 'failed'>('loading');
  if (status === 'failed') throw new Error(`Could not render page ${pageNumber}`);

  const { width, height } = displaySize(page);
  return (
    <Box
      sx={{
        position: 'relative',
        width,
        maxWidth: '100%',
        aspectRatio: `${width} / ${height}`,
        bgcolor: '#fff',
        boxShadow: 'var(--shadow-md)',
        borderRadius: '2px',
        overflow: 'hidden',
      }}
    >
      {status === 'loading' && (
        <Skeleton variant="rectangular" animation="wave" sx={{ position: 'absolute', inset: 0, height: '100%' }} />
      )}
      <img
        src={renderUrl(docId, pageNumber, window.devicePixelRatio)}
        alt={`Page ${pageNumber}`}
        width={width}
        height={height}
        style={{ display: 'block', width: '100%', height: 'auto' }}
        onLoad={() => setStatus('loaded')}
        onError={() => setStatus('failed')}
      />
    </Box>
  );
}
