// What the LAN commands of the pairing screen answer: a main PC found on the network, and the
// certificate fingerprint of the PC at an address.

/** One main PC that answered a network search; every field is text, empty when it did not say. */
export interface FoundMainPc {
  storeName: string;
  mainName: string;
  /** Host and port, as a person would type it (an IPv6 host in brackets). */
  address: string;
  version: string;
  storeId: string;
}

/** The main PC's certificate: its SHA-256 in lowercase hex, and the grouped form people compare. */
export interface CertificateFingerprint {
  certSha256: string;
  fingerprint: string;
}
