import { Box, Button, Container, Typography } from '@mui/material';
import { Link as RouterLink } from 'react-router-dom';
import { Header } from './Header';

export default function NotFoundPage() {
  return (
    <Box sx={{ minHeight: '100vh', display: 'flex', flexDirection: 'column' }}>
      <Header />
      <Container component="main" maxWidth="sm" sx={{ py: 24, textAlign: 'center' }}>
        <Typography variant="overline" color="text.secondary">
          404
        </Typography>
        <Typography component="h1" variant="h4" sx={{ fontWeight: 700 }} gutterBottom>
          Page not found
        </Typography>
        <Typography color="text.secondary" sx={{ mb: 6 }}>
          The page you are looking for does not exist.
        </Typography>
        <Button variant="contained" component={RouterLink} to="/">
          Back to Kelvra
        </Button>
      </Container>
    </Box>
  );
}
