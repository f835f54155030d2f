import { lazy, Suspense, type ComponentType } from 'react';
import { Route, Routes, useParams } from 'react-router-dom';
import { PageLoading } from './PageLoading';
import { Workspace } from './Workspace';

const ContentPage = lazy(() => import('./ContentPage'));
const NotFoundPage = lazy(() => import('./NotFoundPage'));

function content(title: string): ComponentType {
  return function Content() {
    return <ContentPage title={title} />;
  };
}

function slugTitle(prefix: string): ComponentType {
  return function SlugContent() {
    const { slug = '' } = useParams();
    return <ContentPage title={`${prefix}: ${slug.replace(/-/g, ' ')}`} />;
  };
}

/** Every route but "/"; their code loads on demand. */
export const CONTENT_ROUTES: ReadonlyArray<{ path: string; Page: ComponentType }> = [
  { path: '/security', Page: content('Security') },
  { path: '/trust', Page: content('Trust') },
  { path: '/compare/adobe', Page: content('Comparison') },
  { path: '/compare/chatpdf', Page: content('Comparison') },
  { path: '/compare/stirling-pdf', Page: content('Comparison') },
  { path: '/guide/pdf-privacy', Page: content('PDF privacy guide') },
  { path: '/for/academics', Page: content('Kelvra for academics') },
  { path: '/for/legal', Page: content('Kelvra for legal teams') },
  { path: '/auth/confirm', Page: content('Sign-in confirmation') },
  { path: '/chat', Page: content('Chat') },
  { path: '/admin', Page: content('Administration') },
  { path: '/blog', Page: content('Blog') },
  { path: '/blog/:slug', Page: slugTitle('Blog') },
  { path: '/help', Page: content('Help centre') },
  { path: '/help/:slug', Page: slugTitle('Help') },
];

export function AppRoutes() {
  return (
    <Suspense fallback={<PageLoading />}>
      <Routes>
        <Route path="/" element={<Workspace />} />
        {CONTENT_ROUTES.map(({ path, Page }) => (
          <Route key={path} path={path} element={<Page />} />
        ))}
        <Route path="*" element={<NotFoundPage />} />
      </Routes>
    </Suspense>
  );
}
