// The shape of the message catalogue and its sections: nested objects of texts.
export interface CatalogueTree {
  [key: string]: string | CatalogueTree;
}
