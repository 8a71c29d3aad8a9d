// Placeholder: the store script comes with the storefront client script work.
