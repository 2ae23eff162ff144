import '@testing-library/jest-dom/vitest';
import { cleanup } from '@testing-library/react';
import { afterEach } from 'vitest';
import { removeFakeBridge } from './fakeBridge';

afterEach(() => {
  // Files that need no page say so and run in Node, where there is nothing of a page to clear.
  if (typeof window === 'undefined') return;
  cleanup();
  removeFakeBridge();
  localStorage.clear();
  sessionStorage.clear();
});
