// Whether the transfers screen may open here: the cloud screens' readiness rule under the name
// this area uses. One rule, so the transfers screen and the cloud page never disagree.
export { useCloudReadiness as useTransfersGate, type CloudReadiness as TransfersGate } from '../../kit/store/cloud_status';
