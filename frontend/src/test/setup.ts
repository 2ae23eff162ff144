import '@testing-library/jest-dom/vitest';
import { cleanup } from '@testing-library/react';
import { afterEach } from 'vitest';
import { removeFakeBridge } from './fakeBridge';

afterEach(() => {
  cleanup();
  removeFakeBridge();
  localStorage.clear();
  sessionStorage.clear();
});
