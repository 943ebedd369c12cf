// Keeps the setup library non-empty while its units are written.
