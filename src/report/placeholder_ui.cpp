// Keeps the printing and preview library non-empty while its units are written.
