import { Box, Container, Link, Typography } from '@mui/material';
import { Link as RouterLink } from 'react-router-dom';
import { Header } from './Header';

/** A website page of the shared route table; its text is not part of this build. */
export default function ContentPage({ title }: { title: string }) {
  return (
    <Box sx={{ minHeight: '100vh', display: 'flex', flexDirection: 'column' }}>
      <Header />
      <Container component="main" maxWidth="md" sx={{ py: 16 }}>
        <Typography component="h1" variant="h4" sx={{ fontWeight: 700 }} gutterBottom>
          {title}
        </Typography>
        <Typography color="text.secondary" sx={{ mb: 4 }}>
          This page is not part of the Kelvra app yet.
        </Typography>
        <Link component={RouterLink} to="/">
          Back to Kelvra
        </Link>
      </Container>
    </Box>
  );
}
